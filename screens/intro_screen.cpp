// The intro screen drawn from its tables: the logo, the frame, the message.
#include "screens/intro_screen.h"

#include "console/screen/cp437.h"
#include "screens/intro_logo.h"

namespace zik {

using namespace zik::literals;

namespace {

// The PanelFrame around the Panel, in three colours. Row 22 stays open between columns
// 53 and 68, where the key prompt stands.

// Dark grey on blue: one strand of the hook, the right half of the top band and
// the right side.
constexpr TextRun kFrameOnBlue[] = {
    {set(8, 1), 2, 60, "░"_cp}, {same, 3, 61, "░"_cp},
    {same, 4, 61, "░░"_cp},     {same, 5, 62, "░"_cp},
    {same, 6, 63, "░"_cp},      {same, 6, 65, "░▒▒▒"_cp},
    {same, 6, 75, "▒░░▒"_cp},   {same, 7, 64, "░░░▒▒▒▒▒▒▒▒▒░▒▒▒"_cp},
    {same, 8, 78, "░▒▒"_cp},    {same, 9, 78, "▒░"_cp},
    {same, 10, 78, "░░"_cp},    {same, 11, 78, "░░"_cp},
    {same, 12, 78, "▒"_cp},     {same, 13, 78, "▒"_cp},
    {same, 14, 78, "▒"_cp},     {same, 15, 78, "▒"_cp},
    {same, 16, 78, "▒"_cp},     {same, 17, 78, "▓"_cp},
    {same, 18, 77, "▓▓"_cp},    {same, 19, 74, "▓▓▓▓"_cp},
    {same, 20, 71, "▓▓▓▓"_cp},  {same, 21, 70, "█▓▓"_cp},
    {same, 22, 69, "█▓"_cp},
};

// Dark grey on black: the half-block edges.
constexpr TextRun kFrameOnBlack[] = {
    {set(8, 0), 6, 48, "▄ ▄▄"_cp}, {same, 6, 56, "▄  ▄"_cp}, {same, 6, 64, "▄"_cp},
    {same, 6, 69, "▄▄   ▄"_cp},    {same, 7, 61, "▀ ▀"_cp},  {same, 8, 47, "▀▀▀"_cp},
    {same, 8, 77, "▀"_cp},         {same, 18, 76, "▄"_cp},   {same, 19, 47, "▄"_cp},
    {same, 19, 73, "▄"_cp},        {same, 20, 50, "▄"_cp},   {same, 20, 75, "▀"_cp},
    {same, 21, 47, "▀▀"_cp},
};

// Dark grey on light grey: the other strand of the hook, the left half of the
// top band and the left side.
constexpr TextRun kFrameOnLightGrey[] = {
    {set(8, 7), 6, 46, "▒▒"_cp},
    {same, 6, 52, "░▒▒▒"_cp},
    {same, 6, 60, "░░"_cp},
    {same, 5, 60, "░"_cp},
    {same, 2, 62, "░"_cp},
    {same, 3, 63, "░"_cp},
    {same, 7, 45, "░▒▒▒▒░░▒▒▒▒▒▒░░░"_cp},
    {same, 8, 44, "▒░░"_cp},
    {same, 9, 43, "▒▒▒"_cp},
    {same, 10, 44, "▒░"_cp},
    {same, 11, 44, "░▒"_cp},
    {same, 12, 44, "▒▒"_cp},
    {same, 13, 45, "▒"_cp},
    {same, 14, 45, "▒"_cp},
    {same, 15, 45, "▓"_cp},
    {same, 16, 45, "▓"_cp},
    {same, 17, 45, "▓"_cp},
    {same, 18, 45, "▓"_cp},
    {same, 19, 45, "▓▓"_cp},
    {same, 20, 46, "▓▓▓▓"_cp},
    {same, 21, 49, "▓▓█"_cp},
    {same, 22, 51, "▓█"_cp},
};

// The message, drawn as rings from the outside in: light blue, blue, dark grey, then the
// face in light grey and white. The outer rings hold blanks across the middle of their
// rows, so the inner rings must come after them.
constexpr TextRun kIntroMessage[] = {
    {set(9, 0), 9, 51, "This·is·an·Application"_cp},
    {same, 10, 49, "G                        g"},
    {same, 11, 48, "t                          s"},
    {same, 12, 48, "l                          t"},
    {same, 13, 48, "e                          g"},
    {same, 14, 47, "a                            t"},
    {same, 15, 48, "g                          l"},
    {same, 16, 48, "h                          !"},
    {same, 17, 48, "A                          y"},
    {same, 18, 49, "s                        !"},
    {same, 19, 51, "Sumthing·wrong·wit·ya"_cp},
    {set(1, 0), 10, 50, "enerator.··We·had·nothin"_cp},
    {same, 11, 49, "o                        i"},
    {same, 12, 49, "i                        '"},
    {same, 13, 49, "v                        n"},
    {same, 14, 48, "s                          o"},
    {same, 15, 49, "o                        u"},
    {same, 16, 49, "e                        !"},
    {same, 17, 49, "r                        l"},
    {same, 18, 50, "tupid?·Maybe·even·blind!"_cp},
    {set(8, 0), 11, 50, "·put· ere·so·we·add d·th"_cp},
    {same, 12, 50, "ttle   mment·here.   Don"_cp},
    {same, 13, 50, "en·bo her·reading·s mthi"_cp},
    {same, 14, 49, "·stupid·as·this.··You're·n"_cp},
    {same, 15, 50, "ing· ·find·anything usef"_cp},
    {same, 16, 50, "re.·i   id·STOP·   DING!"_cp},
    {same, 17, 50, "e·you·i          ncredib"_cp},
    {set(7, 0), 11, 55, "h"},
    {same, 11, 69, "e"},
    {same, 12, 54, "· o"_cp},
    {same, 12, 68, "· ·"_cp},
    {same, 13, 55, "t"},
    {same, 13, 69, "u"},
    {same, 15, 54, "2"},
    {same, 15, 69, "·"_cp},
    {same, 16, 55, "·sa"_cp},
    {same, 16, 66, "REA"},
    {same, 17, 57, "nsane·or·i"_cp},
    {set(15, 0), 12, 69, "∙"_cp},
    {same, 12, 55, "c"},
};

}  // namespace

void draw_intro_art(Console& console) {
  clear_screen(console);
  init_text_mode(console);
  // One colour pass per colour: the frame's runs follow the logo zone of the same colour.
  const auto& zones = kIntroLogo.zones;
  draw_runs(console, zones[0]);
  draw_runs(console, zones[1]);
  draw_runs(console, zones[2]);
  draw_runs(console, kFrameOnBlue);
  draw_runs(console, zones[3]);
  draw_runs(console, kFrameOnBlack);
  draw_runs(console, zones[4]);
  draw_runs(console, kFrameOnLightGrey);
  draw_runs(console, zones[5]);
}

void draw_intro_message(Console& console) {
  init_text_mode(console);
  draw_runs(console, kIntroMessage);
}

}  // namespace zik
