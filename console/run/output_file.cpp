// The application file's calls, each failure given its number: open, lock, write, sync, close.
#include "console/run/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/base/posix_io.h"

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

// How often a name that comes and goes between two opens is tried before giving up.
constexpr int kOpenAttempts = 8;

// Marks a row whose condition is no failure when a sync meets it.
constexpr bool kSyncIsFine = true;

// How each errno is reported: the same number whichever operation met it, except that a
// sync may find nothing to flush. Anything not listed is access denied, the catch-all
// number.
struct FileErrorRow {
  int os_error;
  int number;
  bool fine_on_sync = false;
};

constexpr FileErrorRow kFileErrors[] = {
    // The file cannot grow: no room left, the user's quota, or a file-size limit
    // (RLIMIT_FSIZE; the terminal layer keeps its SIGXFSZ from ending the process).
    {ENOSPC, kDiskFull},
    {EDQUOT, kDiskFull},
    {EFBIG, kDiskFull},
    // Write-protected medium. fsync gives EROFS also for a special file that cannot be synced.
    {EROFS, kWriteProtected, kSyncIsFine},
    // The file is held by another process: a running program, a lock or a lease.
    {ETXTBSY, kWriteProtected},
    {EAGAIN, kWriteProtected},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, kWriteProtected},
#endif
    {EBUSY, kWriteProtected},
    // A read-only file or a directory that may not be written.
    {EACCES, kAccessDenied},
    {EPERM, kAccessDenied},
    // A directory of that name exists: opening a directory as a file was always access denied.
    {EISDIR, kAccessDenied},
    // The directory cannot hold an entry with that name, which is the full-directory case.
    {ENAMETOOLONG, kAccessDenied},
    // A symbolic link where the file should be (EMLINK is what some systems give).
    {ELOOP, kAccessDenied},
    {EMLINK, kAccessDenied},
    // The current directory was removed, or a part of the path is not a directory.
    {ENOENT, kPathNotFound},
    {ENOTDIR, kPathNotFound},
    {EMFILE, kTooManyFiles},
    {ENFILE, kTooManyFiles},
    // No driver behind the name, or a socket.
    {ENXIO, kNoDevice},
    {ENODEV, kNoDevice},
#ifdef ENOMEDIUM
    // A removable drive with nothing in it.
    {ENOMEDIUM, kNotReady},
#endif
#ifdef EMEDIUMTYPE
    {EMEDIUMTYPE, kMediaError},
#endif
    {EIO, kMediaError},
    // The file system keeps no locks (NFS without its lock service), or their table is full.
    {ENOLCK, kAccessDenied},
    // fsync on a pipe, a socket or a device that has nothing to flush.
    {EINVAL, kAccessDenied, kSyncIsFine},
    {ENOTSUP, kAccessDenied, kSyncIsFine},
#if EOPNOTSUPP != ENOTSUP
    {EOPNOTSUPP, kAccessDenied, kSyncIsFine},
#endif
};

// The program's error number for a failure `os_error` (an errno value) of `operation`.
int file_error_number(int os_error, FileOperation operation) {
  for (const FileErrorRow& row : kFileErrors) {
    if (row.os_error != os_error) continue;
    if (operation == FileOperation::sync && row.fine_on_sync) return 0;
    return row.number;
  }
  return kAccessDenied;
}

FileError system_failure(int os_error, FileOperation operation) {
  return {file_error_number(os_error, operation), os_error, operation};
}

// fstat, taken up again when a signal interrupts it (it can, on a network file system).
int fstat_retrying(int fd, struct stat& st) {
  return retry_on_eintr([&] { return ::fstat(fd, &st); });
}

// The lock's own refusals: another process holds the file.
bool held_by_another(int os_error) {
  return os_error == EAGAIN || os_error == EACCES;
}

// One writer at a time: an exclusive lock on the whole file, held until it is closed.
// An open-file-description lock goes with the descriptor, so nothing else the process
// closes can drop it, and it is gone when the process dies. It meets the record locks
// other programs take, here and on NFS, where it is passed to the server.
FileError lock_whole(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  const int locked = retry_on_eintr([&] { return ::fcntl(fd, F_OFD_SETLK, &whole); });
  if (locked != 0 && held_by_another(errno)) return {kWriteProtected, errno, FileOperation::lock};
  // A file that cannot be locked (a file system without locks, an I/O error) is not written
  // unlocked, where a second copy could empty it: the error says why, as for the open.
  if (locked != 0) return system_failure(errno, FileOperation::lock);
  return {};
}

// Writes wait for a slow reader or device as they always do.
void make_blocking(int fd) {
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// O_NOFOLLOW: a symbolic link in the name's place is refused, so neither the file it
// points to nor a dangling link's target is emptied or created.
// O_NONBLOCK keeps a FIFO without a reader from blocking the run (it fails with ENXIO).
// O_APPEND: each write lands at the file's end, so that a file another program cut short
// meanwhile gets no hole of zero bytes where its old end was; the lengths say it was cut.
constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;

// A spooled file: created new under a hidden temporary name in the spool directory,
// which nothing else uses (O_EXCL, and the process's number in it).
FileError open_spooled(OutputFile& file, std::string_view extension) {
  using enum FileOperation;
  const Spool& spool = *file.spool;
  file.name = spool.stem + std::string(extension);
  const int dir = retry_on_eintr([&] {
    return ::open(spool.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  });
  if (dir < 0) {
    const FileError error = system_failure(errno, open);
    file.name = spool.directory + "/" + file.name;  // the report names the directory at fault
    return error;
  }
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = "." + file.name + "." + std::to_string(::getpid());
    if (attempt > 0) temporary += "-" + std::to_string(attempt);
    temporary += ".part";
    fd = ::openat(dir, temporary.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) break;
    if ((errno != EEXIST && errno != EINTR) || attempt == kOpenAttempts) {
      const FileError error = system_failure(errno, open);
      ::close(dir);
      return error;
    }
  }
  if (const FileError error = lock_whole(fd)) {
    ::unlinkat(dir, temporary.c_str(), 0);
    ::close(fd);
    ::close(dir);
    return error;
  }
  make_blocking(fd);
  file.fd = fd;
  file.regular = true;
  file.position = 0;
  file.directory_fd = dir;
  file.temporary = std::move(temporary);
  file.kept = false;
  return {};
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
  if (file.spool) {
    const std::size_t dot = used.rfind('.');
    return open_spooled(file, dot == std::string::npos ? "" : std::string_view(used).substr(dot));
  }

  // No O_TRUNC: the file is emptied only once it is ours, so that a second copy of the
  // program never empties the first one's file.
  int fd = -1;
  bool created = false;
  for (int attempt = 0; fd < 0; ++attempt) {
    fd = ::open(used.c_str(), kOpenFlags);
    if (fd >= 0) break;
    if (errno == EINTR) continue;
    if (errno != ENOENT) return system_failure(errno, open);
    // O_EXCL: whoever creates the file knows it; a name that appeared meanwhile is opened.
    fd = ::open(used.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      created = true;
    } else if ((errno != EEXIST && errno != EINTR) || attempt == kOpenAttempts) {
      return system_failure(errno, open);
    }
  }
  const auto refuse = [&](FileError error) {
    ::close(fd);
    return error;
  };
  struct stat opened {};
  if (fstat_retrying(fd, opened) != 0) return refuse(system_failure(errno, open));
  const bool regular = S_ISREG(opened.st_mode);
  // A file nobody may write is read-only for everyone, the superuser included, whom the
  // system would let through.
  if (regular && !created && (opened.st_mode & 0222) == 0)
    return refuse({kAccessDenied, EACCES, open});

  if (const FileError error = lock_whole(fd)) return refuse(error);

  // Emptied in place: same inode, owner and permission bits. A FIFO or a device has no
  // length to empty.
  if (regular && !created) {
    if (retry_on_eintr([&] { return ::ftruncate(fd, 0); }) != 0)
      return refuse(system_failure(errno, open));
  }
  make_blocking(fd);
  file.fd = fd;
  file.regular = regular;
  file.position = 0;
  return {};
}

FileError write_file(OutputFile& file, std::string_view bytes) {
  if (!file.is_open()) return {kNoFileOpen, 0, FileOperation::write};
  if (bytes.empty()) return {};
  // The file must end where this run's writing ended: one cut shorter has lost answers,
  // and what another program added behind them is taken off before the next ones.
  struct stat st {};
  if (file.regular && fstat_retrying(file.fd, st) == 0 && st.st_size != file.position) {
    if (st.st_size < file.position) return {kWriteProtected, 0, FileOperation::cut};
    if (retry_on_eintr([&] { return ::ftruncate(file.fd, file.position); }) != 0)
      return system_failure(errno, FileOperation::write);
  }
  const WriteOutcome outcome = write_all(file.fd, bytes);
  file.position += static_cast<off_t>(outcome.written);
  if (outcome.written == bytes.size()) return {};
  // A write that stores nothing without an error cannot be completed either.
  if (outcome.error == 0) return {kDiskFull, ENOSPC, FileOperation::write};
  return system_failure(outcome.error, FileOperation::write);
}

FileError sync_file(OutputFile& file) {
  if (!file.is_open()) return {kNoFileOpen, 0, FileOperation::sync};
  if (retry_on_eintr([&] { return ::fsync(file.fd); }) == 0) return {};
  return system_failure(errno, FileOperation::sync);
}

FileError keep_file(OutputFile& file) {
  if (!file.spool || !file.is_open() || file.kept) return {};
  // The most names one stem is tried with: far more calls than one node makes in a second.
  constexpr int kMostNames = 1000;
  const std::string& stem = file.spool->stem;
  const std::string extension = file.name.substr(std::min(stem.size(), file.name.size()));
  const int dir = file.directory_fd;
  for (int n = 1;; ++n) {
    std::string name = stem;
    if (n > 1) name += "-" + std::to_string(n);
    name += extension;
    // Never over a file that has the name: RENAME_NOREPLACE, or where the file system
    // lacks it a hard link (which fails on an existing name too) and the unlink.
    int done = ::renameat2(dir, file.temporary.c_str(), dir, name.c_str(), RENAME_NOREPLACE);
    if (done != 0 && (errno == EINVAL || errno == ENOSYS)) {
      done = ::linkat(dir, file.temporary.c_str(), dir, name.c_str(), 0);
      if (done == 0) ::unlinkat(dir, file.temporary.c_str(), 0);
    }
    if (done == 0) {
      file.name = std::move(name);
      break;
    }
    if (errno == EINTR) {
      --n;
      continue;
    }
    if (errno != EEXIST || n == kMostNames) return system_failure(errno, FileOperation::keep);
  }
  file.kept = true;
  // The new name survives a crash of the machine only once the directory is synced.
  if (retry_on_eintr([&] { return ::fsync(dir); }) != 0)
    return system_failure(errno, FileOperation::sync);
  return {};
}

FileError check_named(const OutputFile& file) {
  struct stat st {};
  if (file.is_open() && file.regular && fstat_retrying(file.fd, st) == 0 && st.st_nlink == 0)
    return {kPathNotFound, ENOENT, FileOperation::close};
  return {};
}

FileError check_length(const OutputFile& file) {
  struct stat st {};
  if (file.is_open() && file.regular && fstat_retrying(file.fd, st) == 0 &&
      st.st_size < file.position)
    return {kWriteProtected, 0, FileOperation::cut};
  return {};
}

void close_file(OutputFile& file) {
  if (!file.is_open()) return;
  // The file ends where this run's writing ended, whatever else grew it meanwhile. One
  // that someone cut shorter is left so: growing it back would fill it with zero bytes.
  struct stat now {};
  if (file.regular && fstat_retrying(file.fd, now) == 0 && now.st_size > file.position) {
    retry_on_eintr([&] { return ::ftruncate(file.fd, file.position); });
  }
  // A call that ended before its file was complete leaves nothing behind.
  if (file.spool && !file.kept && file.directory_fd >= 0)
    ::unlinkat(file.directory_fd, file.temporary.c_str(), 0);
  // Not retried on EINTR: on Linux the descriptor is gone whatever close returns.
  ::close(file.fd);
  file.fd = -1;
  if (file.directory_fd >= 0) ::close(file.directory_fd);
  file.directory_fd = -1;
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
  if (error.operation == FileOperation::lock && held_by_another(error.os_error))
    return "cannot open " + file + ": another program holds a lock on it";
  if (error.operation == FileOperation::close)
    return "cannot save " + file + ": it was removed, or its directory was, while it was open";
  if (error.operation == FileOperation::cut)
    return "cannot save " + file + ": another program cut it short while it was open";
  const char* verb = "open";
  if (error.operation == FileOperation::write) verb = "write";
  if (error.operation == FileOperation::sync || error.operation == FileOperation::keep)
    verb = "save";
  if (error.operation == FileOperation::lock) verb = "lock";
  std::string words = std::string("cannot ") + verb + " " + file;
  if (error.os_error != 0) words += std::string(": ") + std::strerror(error.os_error);
  return words;
}

}  // namespace zik
