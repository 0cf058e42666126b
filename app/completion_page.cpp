// Placeholder.
#include "app/completion_page.h"
namespace zik {
void draw_completion_page(Console&, ApplicationKind) {}
}  // namespace zik
