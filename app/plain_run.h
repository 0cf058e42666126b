// The whole run as lines of text, for users who cannot see the screen (a screen reader, a
// braille display, an editor's shell buffer, an ASCII-only BBS caller): the same
// questionnaire, the same line entry and the same application file as the full-screen run.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/application_kind.h"
#include "console/platform/plain_output.h"
#include "console/run/operations.h"

namespace zik {

// Runs the intro, the menu, the chosen questionnaire and the closing words; ends by
// end_program (which throws ProgramEnd), or as a break, a stop or the end of input says.
[[noreturn]] void run_plain_program(Console& console, PlainOutput& out);

// The kind a menu answer names: its number in the menu (1-3), or its name or the start
// of it, in any case, blanks around it allowed. nullopt: none, or more than one.
std::optional<ApplicationKind> menu_choice(std::string_view answer);

// `text` cut into lines of at most `width` characters at its blanks (a longer word
// stands alone on its line).
std::vector<std::string> wrap_words(std::string_view text, std::size_t width);

}  // namespace zik
