// The three questionnaires: pages, prompts, the application file and the completion page.
#pragma once

#include "console/run/operations.h"

namespace zik {

void run_artist_application(Console& console);
void run_courier_application(Console& console);
void run_distro_application(Console& console);

}  // namespace zik
