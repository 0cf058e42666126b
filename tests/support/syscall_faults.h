// System calls made to fail on demand in a forked child, by a seccomp filter: the failures
// the system gives only on some file systems (NFS, a dying disk).
#pragma once

#include <string>
#include <vector>

namespace zik::testing {

// A fault with an error fails its call with that error every time; one without is
// interrupted (EINTR) before each call gets through, as a signal would interrupt it, for
// newfstatat and fcntl, whose third argument is a pointer.
struct SyscallFault {
  long number;    // the system call
  long cmd = -1;  // its second argument must be this (fcntl's command); -1: any
  int error = 0;
};

// Installs the faults for the rest of the process's life (so only ever in a forked child);
// returns why it could not, "" once installed.
std::string inject_faults(const std::vector<SyscallFault>& faults);

// The name `path` comes and goes between two opens, `rounds` times over: an open of it
// finds no file (ENOENT) and the create that follows finds one (EEXIST), as when another
// program creates and removes the file meanwhile; then the opens go through. Installed
// for the rest of the process's life, and not together with inject_faults.
std::string make_name_come_and_go(const std::string& path, int rounds);

}  // namespace zik::testing
