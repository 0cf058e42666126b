// The three questionnaires: pages, prompts, the application file and the completion page.
#pragma once

#include <span>

#include "app/application_file.h"
#include "app/application_kind.h"
#include "app/form_page.h"
#include "console/console.h"

namespace zik {

// What sets one application apart from the others; the flow that runs it is shared.
struct Application {
  ApplicationKind kind;  // gives the pages' title and the completion page
  std::span<const std::span<const FieldSlot>> pages;
  ApplicationFile file;
};

const Application& application_of(ApplicationKind kind);

void run_artist_application(Console& console);
void run_courier_application(Console& console);
void run_distro_application(Console& console);

}  // namespace zik
