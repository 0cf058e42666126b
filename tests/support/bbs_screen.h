// A BBS terminal for tests, as its public documents describe one (the CTerm manual of the
// terminal most BBS callers use: its current form, and its 2014 form), written from those
// documents alone. It keeps what the PC's text screen keeps: a CP437 code and an attribute
// byte per cell (blink, background, bright, colour), one current attribute that every SGR
// changes bit by bit, a cursor with no pending wrap, erases in the current attribute, and
// CSI 2J homing the cursor. A sequence the document does not list is dropped, as the
// terminal drops it; one it lists but this model does not act on is a problem.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen/text_screen.h"

namespace zik::testing {

class BbsScreen {
 public:
  enum class Profile {
    current,  // today's manual: SGR 91-97 set the colour and the bright bit; VPA, REP, ...
    of_2014,  // the 2014 manual: SGR 30-37 and 1/22 only; no VPA, HPA or REP
  };

  explicit BbsScreen(Profile profile) : profile_(profile) {}

  void feed(std::string_view bytes);

  const Cell& at(int row, int col) const { return cells_[index(row, col)]; }
  Attribute attribute() const { return attr_; }

  int cursor_row = 1;
  int cursor_col = 1;
  bool cursor_visible = true;
  bool auto_wrap = true;
  int scrolls = 0;                    // rows scrolled off the top
  std::vector<std::string> dropped;   // sequences the document does not list: ignored
  std::vector<std::string> problems;  // what this model cannot follow (listed but not modelled)

 private:
  static std::size_t index(int row, int col) {
    return static_cast<std::size_t>((row - 1) * kColumns + (col - 1));
  }
  void print(std::uint8_t code);
  void line_feed();
  void control(std::uint8_t byte);
  void csi(std::string_view params, std::string_view intermediates, char final_byte);
  void private_mode(std::string_view params, char final_byte);
  void sgr(const std::vector<int>& params);
  void erase(int row, int first, int last);

  Profile profile_;
  std::vector<Cell> cells_ = std::vector<Cell>(kRows * kColumns, Cell{'?', 0x4E});
  Attribute attr_ = kLightGreyOnBlack;
  int saved_row_ = 1;
  int saved_col_ = 1;
  std::string pending_;  // an escape sequence cut off at the end of a feed
};

// Compares the terminal with the model: every non-blank cell by code (a control code as
// the writer's stand-in) and whole attribute byte, every blank by background alone, and
// the cursor. "" when they agree; otherwise the first differences and their count.
std::string differences(const BbsScreen& terminal, const TextScreen& model);

// The number of cells that differ, blank cells by background.
int wrong_cells(const BbsScreen& terminal, const TextScreen& model);

}  // namespace zik::testing
