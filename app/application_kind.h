// The three kinds of application, as the menu offers them.
#pragma once

namespace zik {

// The kinds of membership, in menu order from top to bottom.
enum class ApplicationKind { Artist, Courier, Distro };

}  // namespace zik
