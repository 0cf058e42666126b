// Reading DOOR32.SYS, and checking the inherited socket it names.
#include "door/door32.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

#include "console/base/posix_io.h"

namespace zik {

namespace {

DropFileResult refused(std::string why) {
  return {std::nullopt, std::move(why)};
}

// The next line of `text`, without its line end; `text` moves past it.
std::string_view next_line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kBlanks = " \t";
  const std::size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// A decimal number 0..INT_MAX and nothing else (no sign: from_chars would take "-0").
std::optional<int> number_of(std::string_view s) {
  s = trimmed(s);
  if (s.starts_with('-')) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// A line as it may be quoted in a message: printable ASCII only, and short.
std::string shown(std::string_view line) {
  constexpr std::size_t kShown = 20;
  std::string out = quotable(line.substr(0, kShown));
  if (line.size() > kShown) out += "...";
  return out;
}

}  // namespace

std::string quotable(std::string_view text) {
  std::string out;
  for (const char c : text) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return out;
}

DropFileResult parse_door32(std::string_view text) {
  if (text.empty()) return refused("the drop file is empty");
  const std::string_view type_line = next_line(text);
  const auto type = number_of(type_line);
  if (!type || *type > 2)
    return refused("line 1 is \"" + shown(type_line) +
                   "\", not a connection type (0 local, 1 serial, 2 telnet)");
  if (text.empty()) return refused("line 2 (the connection's handle) is missing");
  const std::string_view handle_line = next_line(text);
  const auto handle = number_of(handle_line);
  if (!handle) return refused("line 2 is \"" + shown(handle_line) + "\", not a handle number");
  DropFile file;
  file.link = static_cast<DropFile::Link>(*type);
  file.handle = *handle;
  for (int line = 3; line <= 11 && !text.empty(); ++line) {
    const std::string_view value = next_line(text);
    if (line == 7) file.alias = std::string(trimmed(value));
    if (line == 9) file.minutes_left = number_of(value);
    if (line == 10) file.emulation = number_of(value);
    if (line == 11) file.node = number_of(value);
  }
  return {file, {}};
}

DropFileResult read_door32(const std::string& path) {
  // O_NONBLOCK: a FIFO put in the file's place must not hang the door before it starts.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return refused(std::string("cannot open the drop file: ") + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return refused("the drop file is not a regular file");
  }
  // One byte more than allowed tells a file that is too large from one that just fits.
  std::string text(kMaxDropFileSize + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n =
        retry_on_eintr([&] { return ::read(fd, text.data() + got, text.size() - got); });
    if (n == 0) break;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return refused(std::string("cannot read the drop file: ") + std::strerror(error));
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got > kMaxDropFileSize)
    return refused("the drop file is larger than " + std::to_string(kMaxDropFileSize) + " bytes");
  text.resize(got);
  return parse_door32(text);
}

std::string check_door_socket(int fd) {
  const std::string which = "descriptor " + std::to_string(fd);
  if (::fcntl(fd, F_GETFD) == -1) return which + " (line 2 of the drop file) is not open";
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
    return which + " (line 2 of the drop file) is not a socket";
  int type = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
    return which + " (line 2 of the drop file) is not a stream socket";
  // A listening or never connected socket has no caller: every read and write would fail
  // at once and the run would end as a hang-up, with nothing to tell the sysop why.
  sockaddr_storage peer{};
  socklen_t peer_length = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0)
    return which + " (line 2 of the drop file) is not a connected socket";
  return {};
}

}  // namespace zik
