// The intro logo's rows as a table of runs.
#include "screens/intro_logo.h"

#include "console/screen/cp437.h"

namespace zik {

using namespace zik::literals;

namespace {

// The picture the runs draw ("·" marks a blank shown in its zone's background colour),
// and which zone each cell belongs to. Light falls from the upper left: lit edges carry
// more of the brighter colour of their zone, the lower and right edges fall off into
// shadow, and the seams between zones pass through plain blue and plain light grey.
//
//    2  ███████▓▓▓▒    ·░▒   ▒▓▓██       ▓██
//    3  ████████▓▓▒  ▓▒·░▒▓    ▓██      ▓██
//    4   ▒▒▒▒▒▓█▓▓▒  ░·░▒▓█    ▓██     ▓██
//    5         ▓██▒   ░▒▓█     ▓██    ▒▓█
//    6        ▓█▓▒             ▒▓█    ▒▓█
//    7        ▓▓▓░             ▒▓█   ▒▓█
//    8       ▓▓▒░              ▒▓█  ░▒▓
//    9       ▒▒░·              ░▒▓ ░▒▓
//   10      ▒░░·               ░▒▓▒
//   11      ▒░░·           █   ·░▒
//   12     ▒░··           ██   ·░░
//   13     ░··░           ██   ·░·░▒▒░
//   14    ░·░▒           ▓█    ·░▒ ▒▓▓░
//   15    ░·░▒        ▓██▓     ·░▒  ▓█▓▒
//   16   ·░▒▒        ▒▓██▓     ·░░   ▓██▒
//   17  ▒▓▒░         ▒▓█▓▒     ░░▒    ███▒
//   18  ▓▓▒░         ░▓█▓▒     ░▒▒     ███▓
//   19 ▓█▓▒          ░▒▓▒░     ▒░░     ████▓
//   20 ▓█████████▒   ░▒▓▒░     ▓▒░      ████▓
//   21 █████████▓░   ·▒▒░·     █▓▒       ████▓
//   22 ▓▒▒▒▒▒▒░░░    ▒░░··░▒   █▓░       ▓▓▓▓▒
//
// Zones: 1 light blue on black, 2 light blue on blue, 3 dark grey on blue,
// 4 dark grey on black, 5 dark grey on light grey, 6 white on light grey.
//
//    2  11122222222    333   55555       555
//    3  11222222222  223333    555      555
//    4   2222222222  333333    555     555
//    5         2222   3333     555    555
//    6        2222             555    555
//    7        2222             555   555
//    8       2222              555  555
//    9       2222              555 555
//   10      2222               5555
//   11      2223           4   555
//   12     2223           44   555
//   13     2233           44   6666666
//   14    2233           55    555 6666
//   15    2233        3555     555  6666
//   16   2333        33555     555   6666
//   17  3333         33555     555    6666
//   18  3333         33555     555     6666
//   19 3333          33555     666     66666
//   20 33333333333   33555     666      66666
//   21 33333333333   33555     666       66666
//   22 3333333333    5555555   666       66666

constexpr TextRun kZone1[] = {
    {set(9, 0), 2, 2, "███"_cp},
    {same, 3, 2, "██"_cp},
};

// Blanks inside these strings are painted cells, not padding: a blank shows solid blue, so
// trimming one leaves a black hole. In row 9, "▒▒░ " fills columns 7 to 10 and the last cell is
// plain blue. The seam with the first zone falls on full blocks, which hide the background: in row
// 2 that zone ends at column 4 and this one starts at column 5, both solid light blue. A denser
// shade is brighter here.
constexpr TextRun kZone2[] = {
    {set(9, 1), 2, 5, "████▓▓▓▒"_cp}, {same, 3, 4, "██████▓▓▒"_cp},
    {same, 3, 15, "▓▒"_cp},           {same, 4, 3, "▒▒▒▒▒▓█▓▓▒"_cp},
    {same, 5, 9, "▓██▒"_cp},          {same, 6, 8, "▓█▓▒"_cp},
    {same, 7, 8, "▓▓▓░"_cp},          {same, 8, 7, "▓▓▒░"_cp},
    {same, 9, 7, "▒▒░ "_cp},          {same, 10, 6, "▒░░ "_cp},
    {same, 11, 6, "▒░░"_cp},          {same, 12, 5, "▒░ "_cp},
    {same, 13, 5, "░ "_cp},           {same, 14, 4, "░ "_cp},
    {same, 15, 4, "░ "_cp},           {same, 16, 3, " "_cp},
};

// Dark grey over blue reverses the shading: a denser glyph is now greyer and a lighter one bluer.
// Many runs continue a stroke begun by the previous zone, so their columns must meet its end. In
// row 13 that zone covers columns 5 and 6, and " ░" goes on at 7 and 8. The short runs at columns
// 15 and 16 are the left edge of a stroke whose rest, from column 17, is drawn on light grey.
constexpr TextRun kZone3[] = {
    {set(8, 1), 2, 17, " ░▒"_cp},    {same, 3, 17, " ░▒▓"_cp},
    {same, 4, 15, "░ ░▒▓█"_cp},      {same, 5, 16, "░▒▓█"_cp},
    {same, 11, 9, " "_cp},           {same, 12, 8, " "_cp},
    {same, 13, 7, " ░"_cp},          {same, 14, 6, "░▒"_cp},
    {same, 15, 6, "░▒"_cp},          {same, 15, 16, "▓"_cp},
    {same, 16, 4, "░▒▒"_cp},         {same, 16, 15, "▒▓"_cp},
    {same, 17, 2, "▒▓▒░"_cp},        {same, 17, 15, "▒▓"_cp},
    {same, 18, 2, "▓▓▒░"_cp},        {same, 18, 15, "░▓"_cp},
    {same, 19, 1, "▓█▓▒"_cp},        {same, 19, 15, "░▒"_cp},
    {same, 20, 1, "▓█████████▒"_cp}, {same, 20, 15, "░▒"_cp},
    {same, 21, 1, "█████████▓░"_cp}, {same, 21, 15, " ▒"_cp},
    {same, 22, 1, "▓▒▒▒▒▒▒░░░"_cp},
};

// Full blocks cover their whole cell, so the black background set here never shows. A shaded glyph
// in this table would let it through.
constexpr TextRun kZone4[] = {
    {set(8, 0), 11, 21, "█"_cp},
    {same, 12, 20, "██"_cp},
    {same, 13, 20, "██"_cp},
};

// Runs go row by row, so one row may hold pieces of separate strokes, as row 14 does at columns 19
// and 25. In rows 15 to 18 each run at column 17 starts with a full block, which hides the change
// from blue to light grey background. The two blanks in row 22 paint columns 18 and 19 light grey.
constexpr TextRun kZone5[] = {
    {set(8, 7), 2, 23, "▒▓▓██"_cp}, {same, 2, 35, "▓██"_cp},   {same, 3, 25, "▓██"_cp},
    {same, 3, 34, "▓██"_cp},        {same, 4, 25, "▓██"_cp},   {same, 4, 33, "▓██"_cp},
    {same, 5, 25, "▓██"_cp},        {same, 5, 32, "▒▓█"_cp},   {same, 6, 25, "▒▓█"_cp},
    {same, 6, 32, "▒▓█"_cp},        {same, 7, 25, "▒▓█"_cp},   {same, 7, 31, "▒▓█"_cp},
    {same, 8, 25, "▒▓█"_cp},        {same, 8, 30, "░▒▓"_cp},   {same, 9, 25, "░▒▓"_cp},
    {same, 9, 29, "░▒▓"_cp},        {same, 10, 25, "░▒▓▒"_cp}, {same, 11, 25, " ░▒"_cp},
    {same, 12, 25, " ░░"_cp},       {same, 14, 19, "▓█"_cp},   {same, 14, 25, " ░▒"_cp},
    {same, 15, 17, "██▓"_cp},       {same, 15, 25, " ░▒"_cp},  {same, 16, 17, "██▓"_cp},
    {same, 16, 25, " ░░"_cp},       {same, 17, 17, "█▓▒"_cp},  {same, 17, 25, "░░▒"_cp},
    {same, 18, 17, "█▓▒"_cp},       {same, 18, 25, "░▒▒"_cp},  {same, 19, 17, "▓▒░"_cp},
    {same, 20, 17, "▓▒░"_cp},       {same, 21, 17, "▒░ "_cp},  {same, 22, 15, "▒░░  ░▒"_cp},
};

// White on light grey makes a denser glyph brighter. Row 13 is one run across columns 25 to 31,
// joining the stem to the diagonal that moves right below it. From row 14 the two are separate
// runs, and the cells between them stay as the cleared screen left them. The diagonal ends at
// column 39, short of the frame, which reaches left to column 43.
constexpr TextRun kZone6[] = {
    {set(15, 7), 13, 25, " ░ ░▒▒░"_cp}, {same, 14, 29, "▒▓▓░"_cp},  {same, 15, 30, "▓█▓▒"_cp},
    {same, 16, 31, "▓██▒"_cp},          {same, 17, 32, "███▒"_cp},  {same, 18, 33, "███▓"_cp},
    {same, 19, 25, "▒░░"_cp},           {same, 19, 33, "████▓"_cp}, {same, 20, 25, "▓▒░"_cp},
    {same, 20, 34, "████▓"_cp},         {same, 21, 25, "█▓▒"_cp},   {same, 21, 35, "████▓"_cp},
    {same, 22, 25, "█▓░"_cp},           {same, 22, 35, "▓▓▓▓▒"_cp},
};

}  // namespace

// The position in this list matters: draw_intro_art picks zones by index and draws the frame's
// runs of the same colour after zones 2, 3 and 4. The spans only point at the tables above, which
// have static storage and so outlive every use.
const IntroLogo kIntroLogo = {{kZone1, kZone2, kZone3, kZone4, kZone5, kZone6}};

}  // namespace zik
