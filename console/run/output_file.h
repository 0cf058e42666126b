// The one application file the run writes: created or emptied, written at once, closed at
// the end. Plain system calls: a failure comes back as a FileError for the caller to report.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace zik {

// Where a door keeps its callers' files: each under a name of its own in `directory`,
// written under a hidden temporary name and given its own only once it is complete, so
// that no caller's file is ever emptied or overwritten by another's.
struct Spool {
  std::string directory;  // as the sysop named it ("." for the working directory)
  std::string stem;       // the call's name, without the extension: "20270103-120405-n2-Pixel"
};

struct OutputFile {
  std::string name;      // as used: cut to 255 bytes, upper case; spooled: the name it is kept by
  int fd = -1;           // file number 1 when open; holds the file's lock
  bool regular = false;  // a plain file, not a FIFO or a device: it has a length
  off_t position = 0;    // the write position: the bytes written so far
  // Set before open_file for a door run; nullopt: the file is `name` in the current directory.
  std::optional<Spool> spool;
  int directory_fd = -1;  // spooled: the spool directory, open while the file is
  std::string temporary;  // spooled: the name the file is written under until it is kept
  bool kept = false;      // spooled: the file has its own name (keep_file)
  bool is_open() const { return fd >= 0; }
};

// The file operations whose failures are reported, for choosing an error number and words.
// lock: the file could not be locked (another process holds it, or the file system
// cannot lock it); close: the file lost its name before the close; cut: another process
// made the file shorter than what was written.
// keep: a spooled file could not be given its name.
enum class FileOperation { open, write, sync, lock, close, cut, keep };

// What went wrong with a file operation. number 0: nothing did.
struct FileError {
  int number = 0;    // the program's error number
  int os_error = 0;  // the errno value behind it; 0 when the program itself refused
  FileOperation operation = FileOperation::open;
  explicit operator bool() const { return number != 0; }
};

// Creates or empties `name` (after cutting and upper-casing it), locked against other
// writers, and makes it file number 1. A symbolic link in its place is refused. On failure
// no file is open and nothing was emptied.
FileError open_file(OutputFile& file, std::string_view name);
// Writes all of `bytes` at the file's end, taking up short and interrupted writes; what
// fitted before a failure stays in the file. Error 70 when another process has cut the
// file shorter than what was written (nothing is written then).
FileError write_file(OutputFile& file, std::string_view bytes);
// Makes what was written survive a crash of the machine. A file that cannot be synced
// (a pipe, a device) is not a failure.
FileError sync_file(OutputFile& file);
// Spooled: gives the complete file its own name, never taking one that exists (a second
// call in the same second gets "-2" and so on), and syncs the directory. Otherwise nothing.
FileError keep_file(OutputFile& file);
// Error 76 when the open file no longer has a name (unlinked, or its directory removed):
// what was written is lost with it.
FileError check_named(const OutputFile& file);
// Error 70 when the file is shorter than what was written: another process cut it, and
// the answers are not all in it.
FileError check_length(const OutputFile& file);
// Fixes the file's length at the write position, closes it and so releases its lock;
// errors while closing are ignored. A spooled file that was never kept is removed: a
// call broken off leaves nothing half-written behind.
void close_file(OutputFile& file);

// The failure in words for a person: what failed, on which file, and the system's message,
// e.g. "cannot open ZIK-APP.ART: Permission denied". No error number.
std::string describe(const FileError& error, std::string_view name);

}  // namespace zik
