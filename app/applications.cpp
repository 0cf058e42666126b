#include "app/applications.h"

#include <string>
#include <vector>

#include "app/completion_page.h"
#include "app/panel.h"
#include "console/cp437.h"

namespace zik {

using namespace zik::literals;

namespace {

// The personal details open every questionnaire.
constexpr FieldSlot kPersonalPage[] = {
    one_line_slot(10, "Handle"_cp, "handle"),
    one_line_slot(12, "Real Name"_cp, "real_name"),
    one_line_slot(14, "BirthDate"_cp, "birth_date"),
    one_line_slot(16, "Phone Number"_cp, "phone_number"),
};

constexpr FieldSlot kArtistPage2[] = {
    one_line_slot(10, "Other Affiliations"_cp, "other_affiliations"),
    two_line_slot(12, "How Long Have You"_cp, "Been Drawing"_cp, "experience"),
    two_line_slot(15, "Why Do You Want To"_cp, "Join ZiK"_cp, "why_join"),
};

constexpr FieldSlot kArtistPage3[] = {
    one_line_slot(10, "Board Reference"_cp, "board_reference"),
    one_line_slot(12, "Number Of Board"_cp, "reference_number"),
    one_line_slot(14, "User Reference"_cp, "user_reference"),
    one_line_slot(16, "Last Words...."_cp, "last_words"),
};

constexpr FieldSlot kDistroPage2[] = {
    one_line_slot(10, "Board Name"_cp, "board_name"),
    one_line_slot(12, "Board Number"_cp, "board_number"),
    one_line_slot(14, "Number of Users"_cp, "user_count"),
    one_line_slot(16, "Location"_cp, "location"),
};

constexpr FieldSlot kDistroPage3[] = {
    one_line_slot(10, "Other Affiliations"_cp, "other_affiliations"),
    one_line_slot(12, "Can You Call LD"_cp, "can_call_ld"),
    one_line_slot(14, "List Nets <if any>"_cp, "nets"),
    one_line_slot(16, "Do You Need A Courier"_cp, "needs_courier"),
};

constexpr FieldSlot kCourierPage2[] = {
    one_line_slot(10, "Board Reference"_cp, "board_reference"),
    one_line_slot(12, "Number Of Board"_cp, "reference_number"),
    one_line_slot(14, "User Reference"_cp, "user_reference"),
    one_line_slot(16, "LD Area You Call"_cp, "ld_area"),
};

constexpr std::span<const FieldSlot> kArtistPages[] = {kPersonalPage, kArtistPage2, kArtistPage3};
constexpr std::span<const FieldSlot> kDistroPages[] = {kPersonalPage, kDistroPage2, kDistroPage3};
constexpr std::span<const FieldSlot> kCourierPages[] = {kPersonalPage, kCourierPage2};

constexpr AnswerLine kArtistLines[] = {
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
};

constexpr AnswerLine kDistroLines[] = {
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
};

constexpr AnswerLine kCourierLines[] = {
    {"handle", "HaNDLe"_cp},
    {"real_name", "ReaL∙NaMe"_cp},
    {"birth_date", "BiRTH∙dAtE"_cp},
    {"phone_number", "HoMe∙FoNe"_cp},
    {"board_reference", "BoaRD∙ReFeReNCeS"_cp},
    {"reference_number", "ReFeReNCe∙NuMBeR"_cp},
    {"user_reference", "uSeR∙ReFeReNCe"_cp},
    {"ld_area", "LD CaLLiNG aRea"_cp},
};

constexpr Application kArtist{
    ApplicationKind::Artist,
    kArtistPages,
    {"zik-app.art", "°∙.    ·aRTiST·   .∙°"_cp, kArtistLines},
};

constexpr Application kDistro{
    ApplicationKind::Distro,
    kDistroPages,
    {"zik-app.dis", "°∙.    ·diSTRo·   .∙°"_cp, kDistroLines},
};

constexpr Application kCourier{
    ApplicationKind::Courier,
    kCourierPages,
    {"zik-app.CUR", "°∙.   ·CouRieR·   .∙°"_cp, kCourierLines},
};

// Pages separated by prompts; the file is written as soon as the last answer is in,
// so that whatever ends the run afterwards finds it complete.
void run_application(Console& console, const Application& app) {
  const PageTitle title = kind_title(app.kind);
  clear_panel(console);
  open_output(console, app.file.name);
  std::vector<std::string> answers;
  for (std::size_t i = 0; i < app.pages.size(); ++i) {
    if (i > 0) {
      click_prompt(console, PromptPlacement::PanelFoot);
      clear_panel(console);
    }
    const FormPage page{title, app.pages[i]};
    draw_form_page(console, page);
    for (std::string& answer : read_form_answers(console, page))
      answers.push_back(std::move(answer));
  }
  write_application_file(console, app.file, answers);
  sync_output(console);
  click_prompt(console, PromptPlacement::PanelFoot);
  clear_panel(console);
  draw_completion_page(console, app.kind);
  click_prompt(console, PromptPlacement::PanelFoot);
}

}  // namespace

const Application& application_of(ApplicationKind kind) {
  switch (kind) {
    case ApplicationKind::Artist:
      return kArtist;
    case ApplicationKind::Courier:
      return kCourier;
    case ApplicationKind::Distro:
      return kDistro;
  }
  return kArtist;
}

void run_artist_application(Console& console) {
  run_application(console, kArtist);
}
void run_courier_application(Console& console) {
  run_application(console, kCourier);
}
void run_distro_application(Console& console) {
  run_application(console, kDistro);
}

}  // namespace zik
