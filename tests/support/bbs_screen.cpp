// The BBS terminal model: the sequences of its manuals, applied to cells.
#include "tests/support/bbs_screen.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "console/ansi/terminal_writer.h"

namespace zik::testing {

namespace {

// ANSI colour 0-7 (red 1, yellow 3, blue 4, cyan 6) as the PC colour bits that show it.
constexpr std::array<int, 8> kPcOfAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr Attribute kBright = 0x08;
constexpr Attribute kBlink = 0x80;

std::string hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// The control sequences each manual lists, by intermediate bytes and final byte ("" for
// none), without the private ones (a parameter string that begins with < = > ?).
constexpr std::string_view kListed2014[] = {"@", "A", "B", "C", "D", " D", "E", "F",  "G", "H",
                                            "f", "J", "K", "L", "M", "N",  "P", "S",  "T", "X",
                                            "Z", "c", "m", "n", "s", "u",  "r", "*r", "|"};
constexpr std::string_view kListedNow[] = {
    "@", " @", "A", " A", "B",  "C",  "D",  " D", "E",  "F",  "G",  "H",  "I",  "J",  "K",
    "L", "M",  "N", "P",  "S",  "T",  "X",  "Y",  "Z",  "`",  "a",  "b",  "c",  "d",  " d",
    "e", "f",  "g", "h",  "j",  "k",  "l",  "m",  "n",  "$p", " q", "r",  "$r", "*r", "s",
    "t", "$t", "u", "$v", "$w", "$x", "*x", "*y", "$z", "*z", "$}", "$~", "'}", "'~", "|"};

// The DEC private modes (CSI ? n h / l) each manual lists.
constexpr int kModes2014[] = {6, 7, 25, 31, 32, 33};
constexpr int kModesNow[] = {6,    7,    9,    25,   31,   32,   33,   34,   35,   67,   69,  80,
                             1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1015, 1016, 2004};

template <typename T, std::size_t N>
bool listed(const T (&table)[N], const T& value) {
  return std::find(std::begin(table), std::end(table), value) != std::end(table);
}

// Parameters separated by ';', -1 where omitted; false for any other byte (':' is reserved).
bool parse_numbers(std::string_view params, std::vector<int>& numbers) {
  int value = -1;
  for (const char c : params) {
    if (c >= '0' && c <= '9') {
      value = std::min((value < 0 ? 0 : value) * 10 + (c - '0'), 99999);
    } else if (c == ';') {
      numbers.push_back(value);
      value = -1;
    } else {
      return false;
    }
  }
  numbers.push_back(value);
  return true;
}

}  // namespace

void BbsScreen::feed(std::string_view bytes) {
  pending_.append(bytes);
  std::size_t i = 0;
  const std::size_t n = pending_.size();
  while (i < n) {
    const auto b = static_cast<std::uint8_t>(pending_[i]);
    if (b != 0x1B) {
      if (b < 0x20) {
        control(b);
      } else {
        print(b);
      }
      ++i;
      continue;
    }
    if (i + 1 >= n) break;
    const auto second = static_cast<std::uint8_t>(pending_[i + 1]);
    if (second != '[') {
      // ESC and one byte, or ESC, intermediates and one byte. The current manual lists a
      // few (none of which a door needs); the rest the terminal ignores.
      std::size_t j = i + 1;
      while (j < n && pending_[j] >= 0x20 && pending_[j] <= 0x2F) ++j;
      if (j >= n) break;
      const std::string seq = "ESC " + std::string(pending_.substr(i + 1, j - i));
      if (j == i + 1 && profile_ == Profile::current &&
          std::string_view("78EFGHJMPSX\\]^_c:").find(static_cast<char>(second)) !=
              std::string_view::npos) {
        problems.push_back("not modelled: " + seq);
      } else {
        dropped.push_back(seq);
      }
      i = j + 1;
      continue;
    }
    std::size_t j = i + 2;
    while (j < n && pending_[j] >= 0x30 && pending_[j] <= 0x3F) ++j;
    const std::size_t params_end = j;
    while (j < n && pending_[j] >= 0x20 && pending_[j] <= 0x2F) ++j;
    if (j >= n) break;
    const auto final_byte = static_cast<std::uint8_t>(pending_[j]);
    if (final_byte < 0x40 || final_byte > 0x7E) {
      // "Illegal combinations are displayed": a writer fault in any case.
      problems.push_back("illegal control sequence ending in byte " + hex(final_byte));
      i = j;
      continue;
    }
    csi(std::string_view(pending_).substr(i + 2, params_end - i - 2),
        std::string_view(pending_).substr(params_end, j - params_end),
        static_cast<char>(final_byte));
    i = j + 1;
  }
  pending_.erase(0, i);
}

void BbsScreen::control(std::uint8_t byte) {
  switch (byte) {
    case 0x07:  // BEL: a beep
      return;
    case 0x08:  // BS: non-destructive, stops at the first column
      cursor_col = std::max(1, cursor_col - 1);
      return;
    case 0x0A:
      line_feed();
      return;
    case 0x0D:
      cursor_col = 1;
      return;
    case 0x00:  // outside doorway mode NUL has no meaning
      dropped.push_back("NUL");
      return;
    default:
      problems.push_back("control byte " + hex(byte));
      return;
  }
}

// LF: the same column of the next row; on the last row the screen scrolls up and the new
// row is filled with the current attribute.
void BbsScreen::line_feed() {
  if (cursor_row < kRows) {
    ++cursor_row;
    return;
  }
  std::move(cells_.begin() + kColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kColumns, cells_.end(), Cell{' ', attr_});
  ++scrolls;
}

// No pending wrap: writing the last column moves the cursor to the next row at once; with
// auto-wrap off the cursor stays there and the next glyph overwrites that cell.
void BbsScreen::print(std::uint8_t code) {
  if (code == 0x7F) {
    problems.push_back("byte 7F");
    return;
  }
  cells_[index(cursor_row, cursor_col)] = Cell{code, attr_};
  if (cursor_col < kColumns) {
    ++cursor_col;
  } else if (auto_wrap) {
    cursor_col = 1;
    line_feed();
  }
}

void BbsScreen::erase(int row, int first, int last) {
  for (int col = first; col <= last; ++col) cells_[index(row, col)] = Cell{' ', attr_};
}

void BbsScreen::private_mode(std::string_view params, char final_byte) {
  const std::string seq = "CSI " + std::string(params) + final_byte;
  std::vector<int> modes;
  if (params.front() != '?' || (final_byte != 'h' && final_byte != 'l') ||
      !parse_numbers(params.substr(1), modes)) {
    problems.push_back("not modelled: " + seq);
    return;
  }
  const bool on = final_byte == 'h';
  for (const int mode : modes) {
    if (mode == 7) {
      auto_wrap = on;
    } else if (mode == 25) {
      cursor_visible = on;
    } else if (profile_ == Profile::of_2014 ? listed(kModes2014, mode) : listed(kModesNow, mode)) {
      problems.push_back("not modelled: mode " + std::to_string(mode) + " of " + seq);
    } else {
      dropped.push_back(seq);
    }
  }
}

void BbsScreen::csi(std::string_view params, std::string_view intermediates, char final_byte) {
  if (!params.empty() && params.front() >= '<' && params.front() <= '?') {
    private_mode(params, final_byte);
    return;
  }
  const std::string seq = "CSI " + std::string(params) + std::string(intermediates) + final_byte;
  const std::string name = std::string(intermediates) + final_byte;
  const bool is_listed = profile_ == Profile::of_2014 ? listed(kListed2014, std::string_view(name))
                                                      : listed(kListedNow, std::string_view(name));
  if (!is_listed) {
    dropped.push_back(seq);
    return;
  }
  std::vector<int> p;
  if (!parse_numbers(params, p)) {
    problems.push_back("reserved parameter byte in " + seq);
    return;
  }
  // The value of parameter k, or `fallback` where it is omitted (or 0 for a count).
  const auto arg = [&](std::size_t k, int fallback) {
    return k < p.size() && p[k] > 0 ? p[k] : fallback;
  };
  const auto mode = [&] { return std::max(p[0], 0); };
  if (!intermediates.empty()) {
    problems.push_back("not modelled: " + seq);
    return;
  }
  const bool now = profile_ == Profile::current;
  switch (final_byte) {
    case 'A':
      cursor_row = std::max(1, cursor_row - arg(0, 1));
      return;
    case 'B':
      cursor_row = std::min(kRows, cursor_row + arg(0, 1));
      return;
    case 'C':
      cursor_col = std::min(kColumns, cursor_col + arg(0, 1));
      return;
    case 'D':
      cursor_col = std::max(1, cursor_col - arg(0, 1));
      return;
    case 'G':
      cursor_col = std::clamp(arg(0, 1), 1, kColumns);
      return;
    case 'H':
    case 'f':
      cursor_row = std::clamp(arg(0, 1), 1, kRows);
      cursor_col = std::clamp(arg(1, 1), 1, kColumns);
      return;
    case 'J':
      if (mode() == 0) {
        erase(cursor_row, cursor_col, kColumns);
        for (int r = cursor_row + 1; r <= kRows; ++r) erase(r, 1, kColumns);
      } else if (mode() == 1) {
        for (int r = 1; r < cursor_row; ++r) erase(r, 1, kColumns);
        erase(cursor_row, 1, cursor_col);
      } else if (mode() == 2) {
        for (int r = 1; r <= kRows; ++r) erase(r, 1, kColumns);
        cursor_row = 1;  // against ECMA-48, as BBS programs expect
        cursor_col = 1;
      }
      return;
    case 'K':
      if (mode() == 0) erase(cursor_row, cursor_col, kColumns);
      if (mode() == 1) erase(cursor_row, 1, cursor_col);
      if (mode() == 2) erase(cursor_row, 1, kColumns);
      return;
    case 'X':
      erase(cursor_row, cursor_col, std::min(kColumns, cursor_col + arg(0, 1) - 1));
      return;
    case 'm':
      sgr(p);
      return;
    case 's':
      saved_row_ = cursor_row;
      saved_col_ = cursor_col;
      return;
    case 'u':
      cursor_row = saved_row_;
      cursor_col = saved_col_;
      return;
    default:
      break;
  }
  if (now) {
    switch (final_byte) {
      case 'd':  // VPA
        cursor_row = std::clamp(arg(0, 1), 1, kRows);
        return;
      case 'e':  // VPR
        cursor_row = std::min(kRows, cursor_row + arg(0, 1));
        return;
      case 'k':  // VPB
        cursor_row = std::max(1, cursor_row - arg(0, 1));
        return;
      case '`':  // HPA
        cursor_col = std::clamp(arg(0, 1), 1, kColumns);
        return;
      case 'a':  // HPR
        cursor_col = std::min(kColumns, cursor_col + arg(0, 1));
        return;
      case 'j':  // HPB
        cursor_col = std::max(1, cursor_col - arg(0, 1));
        return;
      default:
        break;
    }
  }
  problems.push_back("not modelled: " + seq);
}

// Each parameter in turn changes bits of the one attribute byte. In the 2014 manual only
// 0-8, 22-27, 30-39 and 40-49 do anything; "all others are ignored", even where a later
// parameter was meant as part of them (38;5;n reads as 38, blink, n).
void BbsScreen::sgr(const std::vector<int>& params) {
  const auto set_fg = [&](int bits) { attr_ = static_cast<Attribute>((attr_ & ~0x07) | bits); };
  const auto set_bg = [&](int bits) {
    attr_ = static_cast<Attribute>((attr_ & ~0x70) | (bits << 4));
  };
  for (std::size_t k = 0; k < params.size(); ++k) {
    const int p = std::max(params[k], 0);
    if (p == 0) {
      attr_ = kLightGreyOnBlack;  // "white on black"
    } else if (p == 1) {
      attr_ |= kBright;
    } else if (p == 2 || p == 22) {
      attr_ &= static_cast<Attribute>(~kBright);
    } else if (p == 5 || p == 6) {
      attr_ |= kBlink;
    } else if (p == 25) {
      attr_ &= static_cast<Attribute>(~kBlink);
    } else if (p == 7 || p == 8 || p == 27) {
      problems.push_back("not modelled: SGR " + std::to_string(p));
    } else if (p >= 30 && p <= 37) {
      set_fg(kPcOfAnsi[static_cast<std::size_t>(p - 30)]);
    } else if (p == 39) {
      set_fg(7);
    } else if (p >= 40 && p <= 47) {
      set_bg(kPcOfAnsi[static_cast<std::size_t>(p - 40)]);
    } else if (p == 49) {
      set_bg(0);
    } else if (profile_ == Profile::current && p >= 91 && p <= 97) {
      set_fg(kPcOfAnsi[static_cast<std::size_t>(p - 90)]);  // 90 itself is not in the table
      attr_ |= kBright;
    } else if (profile_ == Profile::current && (p == 38 || p == 48)) {
      problems.push_back("not modelled: SGR " + std::to_string(p) + " (a colour beyond the byte)");
      return;
    } else {
      // 100-107 do nothing without mode 33; the rest are not in the table.
      dropped.push_back("SGR " + std::to_string(p));
    }
  }
}

namespace {

bool blank(std::uint8_t code) {
  return code == 0x00 || code == 0x20 || code == 0xFF;
}

// What the terminal should show for a model cell's code: a control code goes out as the
// writer's stand-in.
std::uint8_t shown_code(std::uint8_t code) {
  return code != 0 && (code < 0x20 || code == 0x7F) ? kCp437ControlStandIn : code;
}

bool cell_agrees(const Cell& shown, const Cell& want) {
  if (blank(want.code))
    return blank(shown.code) && background_of(shown.attr) == background_of(want.attr);
  return shown.code == shown_code(want.code) && shown.attr == want.attr;
}

}  // namespace

int wrong_cells(const BbsScreen& terminal, const TextScreen& model) {
  int wrong = 0;
  for (int row = 1; row <= kRows; ++row)
    for (int col = 1; col <= kColumns; ++col)
      if (!cell_agrees(terminal.at(row, col), model.at(row, col))) ++wrong;
  return wrong;
}

std::string differences(const BbsScreen& terminal, const TextScreen& model) {
  std::string out;
  int reported = 0;
  for (int row = 1; row <= kRows; ++row) {
    for (int col = 1; col <= kColumns; ++col) {
      const Cell& shown = terminal.at(row, col);
      const Cell& want = model.at(row, col);
      if (cell_agrees(shown, want) || ++reported > 8) continue;
      out += "cell (" + std::to_string(row) + "," + std::to_string(col) + ") shows code 0x" +
             hex(shown.code) + " in 0x" + hex(shown.attr) + ", the model has 0x" + hex(want.code) +
             " in 0x" + hex(want.attr) + "\n";
    }
  }
  if (reported > 8) out += std::to_string(reported - 8) + " more cells differ\n";
  const Cursor& cursor = model.cursor();
  if (model.cursor_visible()) {
    if (!terminal.cursor_visible) out += "cursor hidden, the model shows it\n";
    if (terminal.cursor_row != cursor.row || terminal.cursor_col != cursor.col)
      out += "cursor at (" + std::to_string(terminal.cursor_row) + "," +
             std::to_string(terminal.cursor_col) + "), the model has (" +
             std::to_string(cursor.row) + "," + std::to_string(cursor.col) + ")\n";
  } else if (terminal.cursor_visible) {
    out += "cursor shown, the model hides it\n";
  }
  return out;
}

}  // namespace zik::testing
