// Drawing the main menu and choosing from it with Up, Down and Enter.
#include "app/menu.h"

#include "console/run/text_run.h"
#include "console/screen/cp437.h"

namespace zik {

using namespace zik::literals;

namespace {

// Title, question and the three items in their normal rendering, in colour passes.
constexpr TextRun kMenuPanel[] = {
    {set(15, 0), 9, 50, "· A"_cp},
    {same, 12, 52, "A"},
    {same, 14, 57, "·"_cp},
    {same, 16, 57, "·"_cp},
    {same, 18, 57, "·"_cp},
    {fg(7), 9, 53, "ppl"},
    {same, 12, 53, "re·"_cp},
    {same, 14, 58, "A·"_cp},
    {same, 16, 58, "C·"_cp},
    {same, 18, 58, "D·"_cp},
    {fg(8), 9, 56, "ication·Gener"_cp},
    {same, 12, 56, "you·applying·"_cp},
    {same, 14, 60, "rtist"},
    {same, 16, 60, "ourie"},
    {same, 18, 60, "istro"},
    {set(1, 0), 9, 69, "ato"},
    {same, 12, 69, "for"},
    {same, 14, 65, "··"_cp},
    {same, 16, 65, "r·"_cp},
    {same, 18, 65, "··"_cp},
    {fg(9), 9, 72, "r ·"_cp},
    {same, 12, 72, ":"},
    {same, 14, 67, "·"_cp},
    {same, 16, 67, "·"_cp},
    {same, 18, 67, "·"_cp},
};

// One item alone, indexed by ApplicationKind: each piece sets both colours.
constexpr TextRun kNormalItems[3][5] = {
    {{set(15, 0), 14, 57, "·"_cp},
     {set(7, 0), 14, 58, "A·"_cp},
     {set(8, 0), 14, 60, "rtist"},
     {set(1, 0), 14, 65, "··"_cp},
     {set(9, 0), 14, 67, "·"_cp}},
    {{set(15, 0), 16, 57, "·"_cp},
     {set(7, 0), 16, 58, "C·"_cp},
     {set(8, 0), 16, 60, "ourie"},
     {set(1, 0), 16, 65, "r·"_cp},
     {set(9, 0), 16, 67, "·"_cp}},
    {{set(15, 0), 18, 57, "·"_cp},
     {set(7, 0), 18, 58, "D·"_cp},
     {set(8, 0), 18, 60, "istro"},
     {set(1, 0), 18, 65, "··"_cp},
     {set(9, 0), 18, 67, "·"_cp}},
};

// Each text covers the same 11 cells, columns 57 to 67, as the five pieces of its normal form, so
// either form fully replaces the other.
constexpr TextRun kHighlightedItems[3] = {
    {set(0, 1), 14, 57, "·A·rtist···"_cp},
    {set(0, 1), 16, 57, "·C·ourier··"_cp},
    {set(0, 1), 18, 57, "·D·istro···"_cp},
};

constexpr std::size_t index_of(ApplicationKind kind) {
  return static_cast<std::size_t>(kind);
}

// Moving wraps round: up from Artist leads to Distro, as down from Distro leads to Artist.
constexpr ApplicationKind kind_above(ApplicationKind kind) {
  switch (kind) {
    case ApplicationKind::Artist:
      return ApplicationKind::Distro;
    case ApplicationKind::Courier:
      return ApplicationKind::Artist;
    case ApplicationKind::Distro:
      return ApplicationKind::Courier;
  }
  return ApplicationKind::Artist;
}

constexpr ApplicationKind kind_below(ApplicationKind kind) {
  switch (kind) {
    case ApplicationKind::Artist:
      return ApplicationKind::Courier;
    case ApplicationKind::Courier:
      return ApplicationKind::Distro;
    case ApplicationKind::Distro:
      return ApplicationKind::Artist;
  }
  return ApplicationKind::Artist;
}

// An ordinary key: the one character of its code.
bool is_key(const KeyString& key, std::uint8_t code) {
  // The length test keeps out empty strings and two-byte keys. The cast matters where char is
  // signed, since a code above 127 would otherwise compare as negative.
  return key.size() == 1 && static_cast<std::uint8_t>(key[0]) == code;
}

}  // namespace

void draw_menu_panel(Console& console) {
  draw_runs(console, kMenuPanel);
}

void draw_menu_item(Console& console, ApplicationKind kind, bool highlighted) {
  if (highlighted) {
    draw_runs(console, std::span(&kHighlightedItems[index_of(kind)], 1));
  } else {
    draw_runs(console, kNormalItems[index_of(kind)]);
  }
}

// Two reads per state: the one made on entering a state is looked at only for Esc, so a
// key already waiting when the highlight has just moved is dropped.
ApplicationKind run_menu(Console& console) {
  ApplicationKind kind = ApplicationKind::Artist;
  // Each turn of the outer loop is one state. Esc ends the inner loop without changing the kind,
  // so it starts the same state over and does not leave the menu; Enter is the only way out. With
  // Artist current, Down repaints Artist and Courier, makes Courier current and begins a new
  // state.
  for (;;) {
    KeyString key = poll_key(console);
    while (!is_key(key, kEsc)) {
      key = poll_key(console);
      if (is_key(key, kEnter)) return kind;
      // Only a two-byte key has a scan code to read in its second byte. Anything else is ignored,
      // and the loop reads on in the same state.
      if (key.size() != 2) continue;
      const auto scan_code = static_cast<std::uint8_t>(key[1]);
      if (scan_code == scan::kUp || scan_code == scan::kDown) {
        const ApplicationKind next = scan_code == scan::kUp ? kind_above(kind) : kind_below(kind);
        draw_menu_item(console, kind, false);
        draw_menu_item(console, next, true);
        kind = next;
        // Leaves the inner loop only, so the next read is again the one checked just for Esc.
        break;
      }
    }
  }
}

}  // namespace zik
