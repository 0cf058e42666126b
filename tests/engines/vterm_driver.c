/* libvterm as a terminal the checker can read: the program's bytes come in on standard
 * input, what the terminal answers goes out, and the cells are printed on request.
 *
 * In:  "O <hex>"  bytes the program wrote
 *      "S"        print the screen
 * Out: "R <hex>"  bytes the terminal sends back (answers to questions)
 *      "D <json>" the screen: {"rows":[[[glyph,fg,bg,attrs],...],...],"cursor":[r,c],
 *                 "visible":0|1}; colours "d" (default), "i:N" (palette index) or
 *                 "r:RRGGBB"; attrs letters b(old) k(blink) r(everse) u(nderline)
 *                 i(talic) s(trike)
 * Built and run by tests/engines/run.py against the system's libvterm. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vterm.h>

/* The grid is fixed: vterm_new gets this size and dump walks these same bounds, so a screen line
   always holds 25 rows of 80 cells. */
enum { ROWS = 25, COLS = 80 };

/* Written by the two screen callbacks while libvterm handles input, read by dump. Positions are
   zero-based here. */
static int cursor_row, cursor_col, cursor_visible = 1;

static void answer(const char* s, size_t len, void* user) {
  (void)user;
  fputs("R ", stdout);
  /* Without the cast a byte above 0x7F would be sign-extended where char is signed: 0x9b would
     print as ffffff9b. */
  for (size_t i = 0; i < len; i++) printf("%02x", (unsigned char)s[i]);
  fputc('\n', stdout);
  /* Into a pipe stdout is fully buffered, so a reader waiting for this answer would block without
     the flush. */
  fflush(stdout);
}

static int move_cursor(VTermPos pos, VTermPos old, int visible, void* user) {
  (void)old;
  (void)visible;
  (void)user;
  cursor_row = pos.row;
  cursor_col = pos.col;
  return 1;
}

static int set_prop(VTermProp prop, VTermValue* val, void* user) {
  (void)user;
  if (prop == VTERM_PROP_CURSORVISIBLE) cursor_visible = val->boolean;
  return 1;
}

/* Writes one code point inside a JSON string, as UTF-8 or as an escape. U+2500 takes the
   three-byte branch and gives e2 94 80. */
static void put_utf8(unsigned c) {
  if (c == '"' || c == '\\') {
    printf("\\%c", (char)c);
  } else if (c < 0x20) {
    printf("\\u%04x", c);
  } else if (c < 0x80) {
    fputc((int)c, stdout);
  } else if (c < 0x800) {
    fputc((int)(0xC0 | (c >> 6)), stdout);
    fputc((int)(0x80 | (c & 0x3F)), stdout);
  } else if (c < 0x10000) {
    fputc((int)(0xE0 | (c >> 12)), stdout);
    fputc((int)(0x80 | ((c >> 6) & 0x3F)), stdout);
    fputc((int)(0x80 | (c & 0x3F)), stdout);
  } else {
    fputc((int)(0xF0 | (c >> 18)), stdout);
    fputc((int)(0x80 | ((c >> 12) & 0x3F)), stdout);
    fputc((int)(0x80 | ((c >> 6) & 0x3F)), stdout);
    fputc((int)(0x80 | (c & 0x3F)), stdout);
  }
}

static void put_colour(const VTermColor* c, int is_fg) {
  /* The default flag sits beside the RGB or indexed type in libvterm's colour, so it has to be
     tested before the type or a default would print as a concrete colour. */
  if (is_fg ? VTERM_COLOR_IS_DEFAULT_FG(c) : VTERM_COLOR_IS_DEFAULT_BG(c))
    fputs("\"d\"", stdout);
  else if (VTERM_COLOR_IS_INDEXED(c))
    printf("\"i:%d\"", c->indexed.idx);
  else
    printf("\"r:%02x%02x%02x\"", c->rgb.red, c->rgb.green, c->rgb.blue);
}

static void dump(VTermScreen* screen) {
  fputs("D {\"rows\":[", stdout);
  for (int r = 0; r < ROWS; r++) {
    fputs(r ? ",[" : "[", stdout);
    for (int c = 0; c < COLS; c++) {
      VTermScreenCell cell;
      VTermPos pos = {r, c};
      vterm_screen_get_cell(screen, pos, &cell);
      fputs(c ? ",[\"" : "[\"", stdout);
      /* A cell may hold a base character and combining marks; a zero ends them early, and an empty
         cell prints as "". */
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; i++) put_utf8(cell.chars[i]);
      fputs("\",", stdout);
      put_colour(&cell.fg, 1);
      fputc(',', stdout);
      put_colour(&cell.bg, 0);
      printf(",\"%s%s%s%s%s%s%s\"]", cell.attrs.bold ? "b" : "", cell.attrs.blink ? "k" : "",
             cell.attrs.reverse ? "r" : "", cell.attrs.underline ? "u" : "",
             cell.attrs.italic ? "i" : "", "", cell.attrs.strike ? "s" : "");
    }
    fputc(']', stdout);
  }
  /* libvterm counts from 0 and the checker's cursor from 1, so the home position prints as [1,1]. */
  printf("],\"cursor\":[%d,%d],\"visible\":%d}\n", cursor_row + 1, cursor_col + 1, cursor_visible);
  fflush(stdout);
}

static int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int main(void) {
  VTerm* vt = vterm_new(ROWS, COLS);
  vterm_set_utf8(vt, 1);
  vterm_output_set_callback(vt, answer, NULL);
  VTermScreen* screen = vterm_obtain_screen(vt);
  /* Static because libvterm keeps the pointer, and because zeroed storage leaves the callbacks not
     set here null. */
  static VTermScreenCallbacks callbacks;
  callbacks.movecursor = move_cursor;
  callbacks.settermprop = set_prop;
  vterm_screen_set_callbacks(screen, &callbacks, NULL);
  /* Comes after the registration so that cursor and property calls made by the reset reach the
     statics. */
  vterm_screen_reset(screen, 1);

  size_t cap = 1 << 16;
  char* line = malloc(cap);
  char* bytes = malloc(cap);
  if (!line || !bytes) return 1;
  size_t len = 0;
  int ch;
  while ((ch = getchar()) != EOF) {
    if (ch != '\n') {
      /* Keeps one place free for the closing zero: at 65536 the buffers double once len is 65535. */
      if (len + 1 >= cap) {
        cap *= 2;
        line = realloc(line, cap);
        bytes = realloc(bytes, cap);
        if (!line || !bytes) return 1;
      }
      line[len++] = (char)ch;
      continue;
    }
    line[len] = 0;
    if (line[0] == 'O' && len > 2) {
      size_t n = 0;
      /* Starts past "O " and takes whole pairs, so "O 1b5b4" yields 1b 5b and drops the odd digit.
         A character that is not hex ends the conversion, and the bytes before it are still
         written. */
      for (size_t i = 2; i + 1 < len; i += 2) {
        int hi = hex_value(line[i]), lo = hex_value(line[i + 1]);
        if (hi < 0 || lo < 0) break;
        bytes[n++] = (char)(hi * 16 + lo);
      }
      vterm_input_write(vt, bytes, n);
    } else if (line[0] == 'S') {
      dump(screen);
    }
    len = 0;
  }
  vterm_free(vt);
  free(line);
  free(bytes);
  return 0;
}
