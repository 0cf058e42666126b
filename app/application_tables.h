// The data of the three questionnaires: their pages and their files. The flow that runs
// them is shared (applications.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "app/application_file.h"
#include "app/application_kind.h"
#include "app/form_page.h"
#include "console/screen/cp437.h"

namespace zik {

// What sets one application apart from the others.
template <std::size_t Lines>
struct Application {
  ApplicationKind kind;  // gives the pages' title and the completion page
  // Views only, so the page arrays must live as long as the Application; the inline constants
  // below have static storage and do.
  std::span<const std::span<const FieldSlot>> pages;
  ApplicationFile<Lines> file;
};

// Each slot, page after page, fills the file line in the same place, of the same name.
template <std::size_t Lines>
constexpr bool slots_match_lines(const Application<Lines>& app) {
  std::size_t line = 0;
  for (const std::span<const FieldSlot> page : app.pages) {
    for (const FieldSlot& slot : page) {
      // The count is tested before the name, so a surplus slot gives false instead of indexing
      // past the end of the lines.
      if (line == Lines || app.file.lines[line].answer != slot.answer) return false;
      ++line;
    }
  }
  // Lines left over without a slot fail here; otherwise their answers would be written as empty
  // strings.
  return line == Lines;
}

namespace application_data {

using namespace zik::literals;

// The personal details open every questionnaire.
inline constexpr FieldSlot kPersonalPage[] = {
    one_line_slot(10, "Handle"_cp, "handle"),
    one_line_slot(12, "Real Name"_cp, "real_name"),
    one_line_slot(14, "BirthDate"_cp, "birth_date"),
    one_line_slot(16, "Phone Number"_cp, "phone_number"),
};

// Three slots fill the height of four, as a two-line label moves its box down a row: the label on
// rows 12 and 13 has its box on 14, and the one on 15 and 16 has it on 17, the same last row as a
// page of four.
inline constexpr FieldSlot kArtistPage2[] = {
    one_line_slot(10, "Other Affiliations"_cp, "other_affiliations"),
    two_line_slot(12, "How Long Have You"_cp, "Been Drawing"_cp, "experience"),
    two_line_slot(15, "Why Do You Want To"_cp, "Join ZiK"_cp, "why_join"),
};

inline constexpr FieldSlot kArtistPage3[] = {
    one_line_slot(10, "Board Reference"_cp, "board_reference"),
    one_line_slot(12, "Number Of Board"_cp, "reference_number"),
    one_line_slot(14, "User Reference"_cp, "user_reference"),
    one_line_slot(16, "Last Words...."_cp, "last_words"),
};

// The answer names must be those of kDistroLines 4 to 7, in that order; run_application's
// static_assert stops the build otherwise.
inline constexpr FieldSlot kDistroPage2[] = {
    one_line_slot(10, "Board Name"_cp, "board_name"),
    one_line_slot(12, "Board Number"_cp, "board_number"),
    one_line_slot(14, "Number of Users"_cp, "user_count"),
    one_line_slot(16, "Location"_cp, "location"),
};

// The last label is the longest on the forms: its 21 characters start in column 52, so its closing
// dash falls in column 73, just before the column of the box's closing bracket.
inline constexpr FieldSlot kDistroPage3[] = {
    one_line_slot(10, "Other Affiliations"_cp, "other_affiliations"),
    one_line_slot(12, "Can You Call LD"_cp, "can_call_ld"),
    one_line_slot(14, "List Nets <if any>"_cp, "nets"),
    one_line_slot(16, "Do You Need A Courier"_cp, "needs_courier"),
};

inline constexpr FieldSlot kCourierPage2[] = {
    one_line_slot(10, "Board Reference"_cp, "board_reference"),
    one_line_slot(12, "Number Of Board"_cp, "reference_number"),
    one_line_slot(14, "User Reference"_cp, "user_reference"),
    one_line_slot(16, "LD Area You Call"_cp, "ld_area"),
};

// The order of the pages decides which file line each answer lands on, so moving a page means
// moving its lines in kArtistLines too.
inline constexpr std::span<const FieldSlot> kArtistPages[] = {kPersonalPage, kArtistPage2,
                                                              kArtistPage3};
inline constexpr std::span<const FieldSlot> kDistroPages[] = {kPersonalPage, kDistroPage2,
                                                              kDistroPage3};
// Two pages, so run_application's loop shows one prompt between pages here and two for the other
// kinds.
inline constexpr std::span<const FieldSlot> kCourierPages[] = {kPersonalPage, kCourierPage2};

// to_array deduces the length, which becomes the Lines argument of kArtist: 4 + 3 + 4 slots need
// 11 lines. The label is free to differ from the form's wording, since only the answer name is
// matched.
inline constexpr auto kArtistLines = std::to_array<AnswerLine>({
    {"handle", "HaNDLe"_cp},
    {"real_name", "ReaL∙NaMe"_cp},
    {"birth_date", "BiRTH∙dAtE"_cp},
    {"phone_number", "HoMe∙FoNe"_cp},
    {"other_affiliations", "PeRSoNaL∙aFFiLS"_cp},
    {"experience", "eXPeRieNCe"_cp},
    {"why_join", "WHy∙You∙WaNT∙iN"_cp},
    {"board_reference", "BoaRD∙ReFeReNCeS"_cp},
    {"reference_number", "ReFeReNCe∙NuMBeR"_cp},
    {"user_reference", "uSeR∙ReFeReNCe"_cp},
    {"last_words", "LaST∙WoRDS"_cp},
});

// 4 + 4 + 4 slots, 12 lines. The same answer name may carry another label than in kArtistLines, as
// other_affiliations does.
inline constexpr auto kDistroLines = std::to_array<AnswerLine>({
    {"handle", "HaNDLe"_cp},
    {"real_name", "ReaL∙NaMe"_cp},
    {"birth_date", "BiRTH∙dAtE"_cp},
    {"phone_number", "HoMe∙FoNe"_cp},
    {"board_name", "BoaRD∙NaMe"_cp},
    {"board_number", "BoaRD∙NuMBer"_cp},
    {"user_count", "NuMBeR∙oF∙uSErS"_cp},
    {"location", "WHeRe∙iT'S∙aT"_cp},
    {"other_affiliations", "boaRD∙aFFiLS"_cp},
    {"can_call_ld", "CaN∙Ya∙CaLL∙LD"_cp},
    {"nets", "AnY∙NeTS"_cp},
    {"needs_courier", "NeeD∙a∙CouRiER"_cp},
});

// 4 + 4 slots, 8 lines. A label is padded on the left to 21 columns, so the 16 characters of the
// reference_number label get 5 spaces before them.
inline constexpr auto kCourierLines = std::to_array<AnswerLine>({
    {"handle", "HaNDLe"_cp},
    {"real_name", "ReaL∙NaMe"_cp},
    {"birth_date", "BiRTH∙dAtE"_cp},
    {"phone_number", "HoMe∙FoNe"_cp},
    {"board_reference", "BoaRD∙ReFeReNCeS"_cp},
    {"reference_number", "ReFeReNCe∙NuMBeR"_cp},
    {"user_reference", "uSeR∙ReFeReNCe"_cp},
    {"ld_area", "LD CaLLiNG aRea"_cp},
});

inline constexpr Application<kArtistLines.size()> kArtist{
    ApplicationKind::Artist,
    kArtistPages,
    {"zik-app.art", "°∙.    ·aRTiST·   .∙°"_cp, kArtistLines},
};

inline constexpr Application<kDistroLines.size()> kDistro{
    ApplicationKind::Distro,
    kDistroPages,
    {"zik-app.dis", "°∙.    ·diSTRo·   .∙°"_cp, kDistroLines},
};

inline constexpr Application<kCourierLines.size()> kCourier{
    ApplicationKind::Courier,
    kCourierPages,
    {"zik-app.CUR", "°∙.   ·CouRieR·   .∙°"_cp, kCourierLines},
};

}  // namespace application_data

}  // namespace zik
