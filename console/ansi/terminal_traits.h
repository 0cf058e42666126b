// What the terminal writer may rely on in the terminal it writes to: what the terminal does
// with colours, erases, repeats and the last column, its charset, and its size.
#pragma once

#include "console/base/charset.h"
#include "console/screen/text_screen.h"

namespace zik {

enum class ColorMode {
  standard,       // SGR 30-37 / 90-97 foregrounds, 40-47 backgrounds
  linux_console,  // bright foregrounds as bold + 30-37: the Linux console shows bold as bright
  // SGR 30-37 / 90-97 as standard, but a dark foreground after a bright one also ends bold
  // (SGR 22): the Linux console takes 90-97 as bold and the colour, and keeps the bold
  // through 30-37. For an answer that may be the Linux console's or another's (st's).
  standard_ending_bold,
  truecolor,  // 38;2 / 48;2 with the exact PC palette
  // BBS terminals keep the PC's attribute byte: 30-37 set only the colour bits, bright is
  // SGR 1 and dark SGR 22 (or a reset, which gives light grey on black), 40-47 only.
  pc_attribute,
};

// REP (CSI n b, repeat the last glyph n times), where a terminal has it.
enum class RepeatKind {
  none,   // ignored or unknown: never sent
  ascii,  // right only after an ASCII glyph (tmux 3.3a draws one cell after any other)
  any,    // after any glyph (xterm)
};

// What the writer may rely on in the terminal it writes to.
struct TerminalTraits {
  ColorMode color = ColorMode::standard;
  // ED, EL and ECH fill with the current background (xterm, tmux, the Linux console);
  // GNU screen fills with the outer terminal's default instead.
  bool erases_in_background = false;
  RepeatKind repeat = RepeatKind::none;
  Charset charset = Charset::utf8;
  // Writing the last column leaves a pending wrap (VT terminals). BBS terminals have none:
  // the cursor moves on at once, to the next row unless auto-wrap is off, so after the last
  // column the writer places the cursor absolutely.
  bool pending_wrap = true;
  // Synchronized output (?2026h/l) is sent around large updates; BBS terminals drop it.
  bool synchronized_output = true;
  // CSI 2J also moves the cursor home (ANSI.SYS and the BBS terminals after it).
  bool clear_homes = false;
  // VPA (CSI n d) and ECH (CSI n X), which the classic ANSI-BBS set lacks.
  bool line_position = true;
  bool erase_characters = true;
  // The keypad in application mode (ESC =) while the program has the terminal: only where
  // the keypad is otherwise not told apart (tmux passes keypad Enter on as LF). Elsewhere
  // it is set to its normal mode, where it sends the characters printed on it: in
  // application mode PuTTY and the Linux console send ESC O Q/R/S for / * -, which
  // elsewhere are F2-F4.
  bool application_keypad = false;
  // The keypad has the two modes (ESC = and ESC >) at all; BBS terminals have neither and are
  // sent neither. Where it has them and application mode is not wanted, every full paint puts
  // it in its normal mode, for a terminal left in application mode by an earlier program.
  bool keypad_modes = true;
  // LF from the keys is the Enter key: the terminal sends it for keypad Enter in every
  // keypad mode (alacritty), where it would otherwise read as Ctrl+J.
  bool line_feed_is_enter = false;
  friend bool operator==(const TerminalTraits&, const TerminalTraits&) = default;
};

struct TerminalSize {
  int rows = kRows;
  int columns = kColumns;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

}  // namespace zik
