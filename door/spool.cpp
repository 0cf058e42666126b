// The names of the spool's files and the lines of its call log.
#include "door/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/base/posix_io.h"

namespace zik {

namespace {

// strftime returns 0 when the result and its NUL do not fit in `text`, which gives an empty
// string; the longer format used here takes 19 characters for a four-digit year.
std::string formatted(const std::tm& when, const char* format) {
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, format, &when);
  return std::string(text, n);
}

// Without the dash, an empty field would leave two blanks side by side and shift the fields after
// it.
std::string or_dash(std::string_view field) {
  return field.empty() ? std::string("-") : std::string(field);
}

}  // namespace

// The handle is cut first and each byte then gives one byte, so the length bound holds: "J. Doe"
// becomes "J__Doe".
std::string safe_handle(std::string_view handle) {
  std::string out;
  for (const char c : handle.substr(0, kMaxHandleInName)) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    out += kept ? c : '_';
  }
  if (out.find_first_not_of('_') == std::string::npos) return "caller";
  return out;
}

std::string call_stem(const std::tm& when, std::optional<int> node, std::string_view handle) {
  return formatted(when, "%Y%m%d-%H%M%S") + "-n" + std::to_string(node.value_or(0)) + "-" +
         safe_handle(handle);
}

std::string call_log_line(const std::tm& when, std::optional<int> node, std::string_view handle,
                          std::string_view kind, std::string_view ended, std::string_view file) {
  return formatted(when, "%Y-%m-%d %H:%M:%S") + " node " + std::to_string(node.value_or(0)) + " " +
         safe_handle(handle) + " " + or_dash(kind) + " " + or_dash(ended) + " " + or_dash(file) +
         "\n";
}

std::string append_call_log(const std::string& directory, std::string_view line) {
  const std::string path = directory + "/" + std::string(kCallLogName);
  const int fd = retry_on_eintr([&] {
    // O_NOFOLLOW makes the open fail when the log's name is a symbolic link.
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                  0666);
  });
  if (fd < 0) return "cannot open " + path + ": " + std::strerror(errno);
  // One write: the kernel appends it whole, never between another node's bytes.
  const ssize_t n = retry_on_eintr([&] { return ::write(fd, line.data(), line.size()); });
  // Saved before close(), which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (n < 0) return "cannot write " + path + ": " + std::strerror(error);
  // A short write sets no errno, so it gets a message of its own.
  if (static_cast<std::size_t>(n) != line.size()) return "cannot write " + path + ": disk full";
  return {};
}

}  // namespace zik
