// The page that tells the applicant what to do with the file.
#pragma once

#include "app/application_kind.h"
#include "console/run/operations.h"
#include "console/run/text_run.h"

namespace zik {

// Pre: clear_panel has just run. Leaves light blue on black; the cursor's visibility stays.
void draw_completion_page(Console& console, ApplicationKind kind);

}  // namespace zik
