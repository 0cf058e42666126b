// The three questionnaires run: their pages, their prompts, their file, their last page.
#include "app/applications.h"

#include <string>

#include "app/application_tables.h"
#include "app/completion_page.h"
#include "app/panel.h"

namespace zik {

namespace {

// Pages separated by prompts; the file is written as soon as the last answer is in,
// so that whatever ends the run afterwards finds it complete.
template <const auto& app>
void run_application(Console& console) {
  static_assert(slots_match_lines(app),
                "the slots, page after page, must name the file's answer lines in order");
  static_assert(labels_fit(app.file), "a file label is wider than its column");
  const PageTitle title = kind_title(app.kind);
  clear_panel(console);
  open_output(console, app.file.name);
  FileAnswers<app.file.lines.size()> answers;
  std::size_t line = 0;  // stays within the lines: there is one slot for each of them
  for (std::size_t i = 0; i < app.pages.size(); ++i) {
    if (i > 0) {
      click_prompt(console, PromptPlacement::PanelFoot);
      clear_panel(console);
    }
    const FormPage page{title, app.pages[i]};
    draw_form_page(console, page);
    for (std::string& answer : read_form_answers(console, page))
      answers[line++] = std::move(answer);
  }
  write_application_file(console, app.file, answers);
  sync_output(console);
  keep_output(console);
  click_prompt(console, PromptPlacement::PanelFoot);
  clear_panel(console);
  draw_completion_page(console, app.kind);
  click_prompt(console, PromptPlacement::PanelFoot);
}

}  // namespace

void run_artist_application(Console& console) {
  run_application<application_data::kArtist>(console);
}
void run_courier_application(Console& console) {
  run_application<application_data::kCourier>(console);
}
void run_distro_application(Console& console) {
  run_application<application_data::kDistro>(console);
}

}  // namespace zik
