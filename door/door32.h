// The DOOR32.SYS drop file that BBS software writes before it starts a door: which
// connection the caller is on and which inherited descriptor carries it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zik {

struct DropFile {
  enum class Link { local = 0, serial = 1, telnet = 2 };
  Link link = Link::local;
  int handle = 0;  // the inherited descriptor (line 2); meaningless for a local run
  // The caller's minutes left on the BBS (line 9); nullopt when the line is missing or not
  // a number, which some BBSes write for callers without a limit.
  std::optional<int> minutes_left;
  // The caller's emulation (line 10): 0 ASCII only, 1 ANSI, 2 Avatar, 3 RIP, 4 Max
  // Graphics; nullopt when missing or not a number.
  std::optional<int> emulation;
  std::string alias;        // the caller's handle on the BBS (line 7), as written
  std::optional<int> node;  // the node the caller is on (line 11)
};

// Line 10 of a caller whose terminal shows no ANSI (no colour, no cursor positioning).
inline constexpr int kAsciiOnly = 0;

// A drop file read, or why it could not be: `error` is one line for the sysop.
struct DropFileResult {
  std::optional<DropFile> file;
  std::string error;
};

// Larger than any real drop file (eleven short lines); anything bigger is not one.
inline constexpr std::size_t kMaxDropFileSize = 4096;

// The connection type and handle from the file's text, the caller's handle (line 7), time
// left and emulation (lines 9 and 10) and node (line 11). Lines end in CR LF or LF; the
// caller's real name and the like are not used. Pure.
DropFileResult parse_door32(std::string_view text);

// Reads and parses the file at `path`: a regular file of at most kMaxDropFileSize bytes.
DropFileResult read_door32(const std::string& path);

// `text` as it may go into a message on a terminal or a log: every byte that is not
// printable ASCII (a control, ESC, BEL, a byte of another character set) as '?'.
std::string quotable(std::string_view text);

// "" when `fd` is an open, connected stream socket a door can talk over; otherwise why not.
std::string check_door_socket(int fd);

}  // namespace zik
