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
};

// A drop file read, or why it could not be: `error` is one line for the sysop.
struct DropFileResult {
  std::optional<DropFile> file;
  std::string error;
};

// Larger than any real drop file (eleven short lines); anything bigger is not one.
inline constexpr std::size_t kMaxDropFileSize = 4096;

// The connection type and handle from the file's text. Lines end in CR LF or LF; only
// the first two are read (the caller's details that follow are not used). Pure.
DropFileResult parse_door32(std::string_view text);

// Reads and parses the file at `path`: a regular file of at most kMaxDropFileSize bytes.
DropFileResult read_door32(const std::string& path);

// "" when `fd` is an open, connected stream socket a door can talk over; otherwise why not.
std::string check_door_socket(int fd);

}  // namespace zik
