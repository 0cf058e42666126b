#include "console/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zik {

namespace {

constexpr int kNoFileOpen = 52;
constexpr int kAlreadyOpen = 55;
constexpr int kDiskFull = 61;
constexpr int kBadFileName = 64;
constexpr int kTooManyFiles = 67;
constexpr int kNoDevice = 68;
constexpr int kWriteProtected = 70;
constexpr int kNotReady = 71;
constexpr int kMediaError = 72;
constexpr int kAccessDenied = 75;
constexpr int kPathNotFound = 76;

constexpr std::size_t kMaxNameLength = 255;

// A condition in the table that is not a failure of the operation.
constexpr int kNotAFailure = 0;

// How each errno is reported, by the operation that met it. Anything not listed is
// access denied, the catch-all number.
struct FileErrorRow {
  int os_error;
  int on_open;
  int on_write;
  int on_sync;
};

constexpr FileErrorRow kFileErrors[] = {
    // The file cannot grow: no room left, the user's quota, or a file-size limit
    // (RLIMIT_FSZ; the process ignores SIGXFSZ so that it shows up here).
    {ENOSPC, kDiskFull, kDiskFull, kDiskFull},
    {EDQUOT, kDiskFull, kDiskFull, kDiskFull},
    {EFBIG, kDiskFull, kDiskFull, kDiskFull},
    // Write-protected medium. fsync gives EROFS also for a special file that cannot be synced.
    {EROFS, kWriteProtected, kWriteProtected, kNotAFailure},
    // The file is held by another process: a running program, a lock or a lease.
    {ETXTBSY, kWriteProtected, kWriteProtected, kWriteProtected},
    {EAGAIN, kWriteProtected, kWriteProtected, kWriteProtected},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, kWriteProtected, kWriteProtected, kWriteProtected},
#endif
    {EBUSY, kWriteProtected, kWriteProtected, kWriteProtected},
    // A read-only file or a directory that may not be written.
    {EACCES, kAccessDenied, kAccessDenied, kAccessDenied},
    {EPERM, kAccessDenied, kAccessDenied, kAccessDenied},
    // A directory of that name exists: opening a directory as a file was always access denied.
    {EISDIR, kAccessDenied, kAccessDenied, kAccessDenied},
    // The directory cannot hold an entry with that name, which is the full-directory case.
    {ENAMETOOLONG, kAccessDenied, kAccessDenied, kAccessDenied},
    // The current directory was removed, or a part of the path is not a directory.
    {ENOENT, kPathNotFound, kPathNotFound, kPathNotFound},
    {ENOTDIR, kPathNotFound, kPathNotFound, kPathNotFound},
    {EMFILE, kTooManyFiles, kTooManyFiles, kTooManyFiles},
    {ENFILE, kTooManyFiles, kTooManyFiles, kTooManyFiles},
    // No driver behind the name, or a socket.
    {ENXIO, kNoDevice, kNoDevice, kNoDevice},
    {ENODEV, kNoDevice, kNoDevice, kNoDevice},
#ifdef ENOMEDIUM
    // A removable drive with nothing in it.
    {ENOMEDIUM, kNotReady, kNotReady, kNotReady},
#endif
#ifdef EMEDIUMTYPE
    {EMEDIUMTYPE, kMediaError, kMediaError, kMediaError},
#endif
    {EIO, kMediaError, kMediaError, kMediaError},
    // fsync on a pipe, a socket or a device that has nothing to flush.
    {EINVAL, kAccessDenied, kAccessDenied, kNotAFailure},
    {ENOTSUP, kAccessDenied, kAccessDenied, kNotAFailure},
#if EOPNOTSUPP != ENOTSUP
    {EOPNOTSUPP, kAccessDenied, kAccessDenied, kNotAFailure},
#endif
};

// A file-size limit must fail the write with EFBIG rather than end the process.
void ignore_file_size_signal() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXFSZ, &action, nullptr);
}

// The program's error number for a failure `os_error` (an errno value) of `operation`.
int file_error_number(int os_error, FileOperation operation) {
  for (const FileErrorRow& row : kFileErrors) {
    if (row.os_error != os_error) continue;
    switch (operation) {
      case FileOperation::open:
        return row.on_open;
      case FileOperation::write:
        return row.on_write;
      case FileOperation::sync:
        return row.on_sync;
    }
  }
  return kAccessDenied;
}

FileError system_failure(int os_error, FileOperation operation) {
  return {file_error_number(os_error, operation), os_error, operation};
}

}  // namespace

FileError open_file(OutputFile& file, std::string_view name) {
  using enum FileOperation;
  std::string used(name.substr(0, kMaxNameLength));
  for (char& c : used)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // A NUL cannot be part of a file name; cutting the name there would open another file.
  const bool bad_name =
      used.empty() || used.find_first_of(std::string_view("*?\0", 3)) != std::string::npos;
  if (file.is_open()) return {bad_name ? kBadFileName : kAlreadyOpen, 0, open};
  // Kept also when the open fails, for the words of the report.
  file.name = used;
  if (bad_name) return {kBadFileName, 0, open};

  // A file nobody may write is read-only for everyone, the superuser included, whom the
  // system would let through.
  struct stat existing {};
  if (::stat(used.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      (existing.st_mode & 0222) == 0)
    return {kAccessDenied, EACCES, open};

  ignore_file_size_signal();
  int fd;
  do {
    // O_TRUNC empties an existing file in place: same inode, owner and permission bits.
    // O_NONBLOCK keeps a FIFO without a reader from blocking the run (it fails with ENXIO).
    fd = ::open(used.c_str(),
                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return system_failure(errno, open);
  // Writes wait for a slow reader or device as they always do.
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file.fd = fd;
  return {};
}

FileError write_file(OutputFile& file, std::string_view bytes) {
  if (!file.is_open()) return {kNoFileOpen, 0, FileOperation::write};
  while (!bytes.empty()) {
    const ssize_t written = ::write(file.fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    // A write that stores nothing without an error cannot be completed either.
    if (written == 0) return {kDiskFull, ENOSPC, FileOperation::write};
    return system_failure(errno, FileOperation::write);
  }
  return {};
}

FileError sync_file(OutputFile& file) {
  if (!file.is_open()) return {kNoFileOpen, 0, FileOperation::sync};
  int result;
  do {
    result = ::fsync(file.fd);
  } while (result < 0 && errno == EINTR);
  if (result == 0) return {};
  return system_failure(errno, FileOperation::sync);
}

void close_file(OutputFile& file) {
  if (!file.is_open()) return;
  // Not retried on EINTR: on Linux the descriptor is gone whatever close returns.
  ::close(file.fd);
  file.fd = -1;
}

std::string describe(const FileError& error, std::string_view name) {
  const std::string file(name);
  switch (error.number) {
    case kNoFileOpen:
      return "cannot write: no file is open";
    case kAlreadyOpen:
      return "cannot open a second file while " + file + " is open";
    case kBadFileName:
      return "cannot open a file by an empty name or a name holding * or ?";
    default:
      break;
  }
  const char* verb = "open";
  if (error.operation == FileOperation::write) verb = "write";
  if (error.operation == FileOperation::sync) verb = "save";
  std::string words = std::string("cannot ") + verb + " " + file;
  if (error.os_error != 0) words += std::string(": ") + std::strerror(error.os_error);
  return words;
}

}  // namespace zik
