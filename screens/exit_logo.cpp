// The exit logo's rows as a table of runs.
#include "screens/exit_logo.h"

#include "console/screen/cp437.h"

namespace zik {

using namespace zik::literals;

namespace {

// The picture the runs draw, and the colour of each of its cells: 9 light blue, 1 blue,
// 8 dark grey. Strokes are "$" with softer characters at their ends; light falls from the
// left, so each letter darkens to the right: the Z keeps blue for the right-hand ends of
// its upper and middle strokes and for the lower right of its stem, the i fades into dark
// grey along the lower right of its stem, and the K stands in dark grey.
//
//  col 10        20        30        40        50        60
//    1  ,e$$$$$$$$$$$$$$$$$$a,
//    2 d$$$$$$$$$$$$$$$$$$$$$$
//    3 $$$$$$$$$$$$$$$$$$$$$$$
//    4 `Y$$$$$$$$$Y'  d$$$$$$$
//    5               .d$$$$$$$
//    6              .d$$$$$$$$
//    7             .d$$$$$$Y'
//    8            .d$$$$$$Y'
//    9           .d$$$$$$Y'             .d$$a,       .d$$$$ .d$$
//   10          .d$$$$$$$Y'            `Y$$Y'        $$$$$'.d$$Y
//   11         .d$$$$$$Y'          ,e$$$$$$$$$      d$$$$.d$$Y'
//   12        .d$$$$$$Y'            `Y$$$$$Y'       $$$$$$$$Y'
//   13      .d$$$$$$Y'               .d$$$$Y'      d$$$$$$$$a,
//   14    .d$$$$$$Y'                .d$$$$Y'       $$$$$Y`$$$a
//   15   .d$$$$$$Y'                .d$$$$Y'       d$$$$$' `$$$a
//   16  .d$$$$$$Y'                .d$$$$$Y'       $$$$$'   `$$$a
//   17 $$$$$$$$Y' .d$$$$$$$$$a  ,e$$$$$$Y'        $$$$Y'   `$$$$
//   18 $$$$$$$Y' d$$$$$$$$$$$$
//   19 $$$$$$Y' `Y$$$$$$$$$$Y'
//
//    1  9999999999999999999999
//    2 99999999999999999999999
//    3 99999999999999999999999
//    4 9999999999999  99999999
//    5               999999911
//    6              9999999911
//    7             9999999999
//    8            9999999999
//    9           9999991111             111111       888888 8888
//   10          99999991111            111111        88888888888
//   11         9999999999          11111111118      88888888888
//   12        9999999999            111111118       8888888888
//   13      9999999999               11111188      88888888888
//   14    9999999991                11111188       88888888888
//   15   9999999911                11111188       8888888 88888
//   16  9999999911                111111888       888888   88888
//   17 9999999111 999999999999  1111111888        888888   88888
//   18 999999111 9999999999999
//   19 99999111 99999999999999

constexpr TextRun kBlue[] = {
    {same, 5, 31, "$$"_cp},          {same, 6, 31, "$$"_cp},        {same, 9, 26, "$$Y'"_cp},
    {same, 9, 43, ".d$$a,"_cp},      {same, 10, 26, "$$Y'"_cp},     {same, 10, 42, "`Y$$Y'"_cp},
    {same, 11, 38, ",e$$$$$$$$"_cp}, {same, 12, 39, "`Y$$$$$Y"_cp}, {same, 13, 40, ".d$$$$"_cp},
    {same, 14, 22, "'"_cp},          {same, 14, 39, ".d$$$$"_cp},   {same, 15, 20, "Y'"_cp},
    {same, 15, 38, ".d$$$$"_cp},     {same, 16, 19, "Y'"_cp},       {same, 16, 37, ".d$$$$"_cp},
    {same, 17, 17, "$Y'"_cp},        {same, 17, 35, ",e$$$$$"_cp},  {same, 18, 16, "$Y'"_cp},
    {same, 19, 15, "$Y'"_cp},
};

constexpr TextRun kLightBlue[] = {
    {same, 1, 11, ",e$$$$$$$$$$$$$$$$$$a,"_cp},
    {same, 2, 10, "d$$$$$$$$$$$$$$$$$$$$$$"_cp},
    {same, 3, 10, "$$$$$$$$$$$$$$$$$$$$$$$"_cp},
    {same, 4, 10, "`Y$$$$$$$$$Y'"_cp},
    {same, 4, 25, "d$$$$$$$"_cp},
    {same, 5, 24, ".d$$$$$"_cp},
    {same, 6, 23, ".d$$$$$$"_cp},
    {same, 7, 22, ".d$$$$$$Y'"_cp},
    {same, 8, 21, ".d$$$$$$Y'"_cp},
    {same, 9, 20, ".d$$$$"_cp},
    {same, 10, 19, ".d$$$$$"_cp},
    {same, 11, 18, ".d$$$$$$Y'"_cp},
    {same, 12, 17, ".d$$$$$$Y'"_cp},
    {same, 13, 15, ".d$$$$$$Y'"_cp},
    {same, 14, 13, ".d$$$$$$Y"_cp},
    {same, 15, 12, ".d$$$$$$"_cp},
    {same, 16, 11, ".d$$$$$$"_cp},
    {same, 17, 10, "$$$$$$$"_cp},
    {same, 17, 21, ".d$$$$$$$$$a"_cp},
    {same, 18, 10, "$$$$$$"_cp},
    {same, 18, 20, "d$$$$$$$$$$$$"_cp},
    {same, 19, 10, "$$$$$"_cp},
    {same, 19, 19, "`Y$$$$$$$$$$Y'"_cp},
};

constexpr TextRun kDarkGrey[] = {
    {same, 9, 56, ".d$$$$"_cp},       {same, 9, 63, ".d$$"_cp},
    {same, 10, 56, "$$$$$'.d$$Y"_cp}, {same, 11, 48, "$"_cp},
    {same, 11, 55, "d$$$$.d$$Y'"_cp}, {same, 12, 47, "'"_cp},
    {same, 12, 55, "$$$$$$$$Y'"_cp},  {same, 13, 46, "Y'"_cp},
    {same, 13, 54, "d$$$$$$$$a,"_cp}, {same, 14, 45, "Y'"_cp},
    {same, 14, 54, "$$$$$Y`$$$a"_cp}, {same, 15, 44, "Y'"_cp},
    {same, 15, 53, "d$$$$$'"_cp},     {same, 15, 61, "`$$$a"_cp},
    {same, 16, 43, "$Y'"_cp},         {same, 16, 53, "$$$$$'"_cp},
    {same, 16, 62, "`$$$a"_cp},       {same, 17, 42, "$Y'"_cp},
    {same, 17, 53, "$$$$Y'"_cp},      {same, 17, 62, "`$$$$"_cp},
};

}  // namespace

const ExitLogo kExitLogo = {kBlue, kLightBlue, kDarkGrey};

}  // namespace zik
