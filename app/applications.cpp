// Placeholder.
#include "app/applications.h"
namespace zik {
void run_artist_application(Console&) {}
void run_courier_application(Console&) {}
void run_distro_application(Console&) {}
}  // namespace zik
