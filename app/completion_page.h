// The page that tells the applicant what to do with the file.
#pragma once

#include <vector>

#include "app/application_kind.h"
#include "console/console.h"

namespace zik {

// The runs of the kind's page in drawing order: five colour passes, each the title's
// piece and then that colour's piece of every line from the top row down.
std::vector<TextRun> completion_page_runs(ApplicationKind kind);
// Pre: clear_panel has just run. Leaves light blue on black; the cursor's visibility stays.
void draw_completion_page(Console& console, ApplicationKind kind);

}  // namespace zik
