// A door's record of its calls: the name each caller's application is kept under in the
// spool directory, and the one line per call in the spool's log.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace zik {

// The log in the spool directory, one line per call.
inline constexpr std::string_view kCallLogName = "zikapp.log";

// The longest handle kept in a file name.
inline constexpr std::size_t kMaxHandleInName = 32;

// `handle` as it may stand in a file name on any system: letters, digits, '-' and '_'
// kept, every other byte (a '/', a '.', a blank, a control, a byte beyond ASCII) as '_',
// at most kMaxHandleInName bytes; "caller" for a handle with nothing in it.
std::string safe_handle(std::string_view handle);

// A call's name, for its files to sort by: "20270103-120405-n2-Pixel" (the local time the
// call reached the door, the node, the handle made safe). No node: "n0".
std::string call_stem(const std::tm& when, std::optional<int> node, std::string_view handle);

// A log line: "2027-01-03 12:04:05 node 2 Pixel ART completed 20270103-120405-n2-Pixel.ART\n".
// An empty `kind` or `file` is written "-"; no field holds a blank.
std::string call_log_line(const std::tm& when, std::optional<int> node, std::string_view handle,
                          std::string_view kind, std::string_view ended, std::string_view file);

// Appends `line` to the log in `directory` with one write on a descriptor opened for
// appending, so that nodes that end together never mix their lines. "" or why it failed.
std::string append_call_log(const std::string& directory, std::string_view line);

}  // namespace zik
