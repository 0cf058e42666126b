// The seccomp filters and the SIGSYS handlers that make system calls fail.
#include "tests/support/syscall_faults.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zik::testing {

using namespace std::string_literals;

namespace {

// The interrupted call is made again from here, with its third argument's buffer copied
// to this one, which the filter lets through.
union {
  struct stat st;
  struct flock fl;
} fault_scratch;
// One flag for all the trapped calls, not one per fault: after an interrupted call the next
// trapped call gets through, whichever it is.
volatile sig_atomic_t fault_interrupted_last = 0;

// Runs in place of a trapped call. What it leaves in the saved RAX is what the caller sees as the
// system call's result, in the kernel's form: a negative errno for a failure.
extern "C" void interrupt_then_pass(int, siginfo_t* info, void* context) {
#if defined(__x86_64__)
  // The calls made below may set errno, which belongs to the code that was stopped; it is put back
  // at the end.
  const int saved_errno = errno;
  greg_t* regs = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  if (!fault_interrupted_last) {
    fault_interrupted_last = 1;
    regs[REG_RAX] = -EINTR;
    return;
  }
  fault_interrupted_last = 0;
  // RDX carries the third argument: the stat buffer of newfstatat, the lock of fcntl.
  void* buffer = reinterpret_cast<void*>(static_cast<std::uintptr_t>(regs[REG_RDX]));
  long result;
  if (info->si_syscall == SYS_newfstatat) {
    // A system call takes its fourth argument in R10, here the flags. The scratch buffer as third
    // argument is what keeps this call from being trapped again.
    result =
        ::syscall(SYS_newfstatat, regs[REG_RDI], regs[REG_RSI], &fault_scratch.st, regs[REG_R10]);
    if (result == 0) std::memcpy(buffer, &fault_scratch.st, sizeof fault_scratch.st);
  } else {
    // Everything that is not newfstatat is taken for an fcntl with a struct flock. The lock is
    // copied in and out, because a query such as F_GETLK both reads and writes it.
    std::memcpy(&fault_scratch.fl, buffer, sizeof fault_scratch.fl);
    result = ::syscall(SYS_fcntl, regs[REG_RDI], regs[REG_RSI], &fault_scratch.fl);
    std::memcpy(buffer, &fault_scratch.fl, sizeof fault_scratch.fl);
  }
  // syscall() reports a failure as -1 with errno, so it is turned back into the kernel's form.
  // With ENOENT the caller's RAX becomes -ENOENT, not -1.
  regs[REG_RAX] = result < 0 ? -errno : result;
  errno = saved_errno;
#else
  (void)info;
  (void)context;
#endif
}

#if defined(__x86_64__)
// The name whose opens fail, and how many rounds of failures are left.
char flicker_path[4096];
// Set before the filter is loaded, then counted down by the handler.
volatile sig_atomic_t flicker_rounds = 0;

// An open of the name finds nothing, the create after it finds a file, `flicker_rounds`
// times; every other trapped open is made as it was asked.
extern "C" void come_and_go(int, siginfo_t*, void* context) {
  const int saved_errno = errno;
  greg_t* regs = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  // For openat the path is the second argument and the flags the third; the first, the directory,
  // was already checked by the filter.
  const auto* path = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(regs[REG_RSI]));
  const auto flags = static_cast<int>(regs[REG_RDX]);
  // Compares the spelling, not the file: the same file opened under another form of its name goes
  // through.
  if (flicker_rounds > 0 && std::strcmp(path, flicker_path) == 0) {
    if ((flags & O_CREAT) == 0) {
      regs[REG_RAX] = -ENOENT;
    } else {
      regs[REG_RAX] = -EEXIST;
      // The create ends a round, so several plain opens in a row all fail without using one up.
      // With 2 rounds, open, create, open, create give ENOENT, EEXIST, ENOENT, EEXIST, and the
      // next open is real.
      flicker_rounds = flicker_rounds - 1;
    }
  } else {
    // An openat here would be trapped again inside the handler. open resolves a relative path from
    // the current directory too, so the result is the same; R10 holds the mode.
    const long result = ::syscall(SYS_open, path, flags, regs[REG_R10]);
    regs[REG_RAX] = result < 0 ? -errno : result;
  }
  errno = saved_errno;
}

// Filters load 32 bits at a time while each argument has 64; on this little-endian machine the low
// half comes first. The arguments start at offset 16, so argument 2 is read at 32.
std::uint32_t low_word(int argument) {
  return static_cast<std::uint32_t>(offsetof(seccomp_data, args) +
                                    8 * static_cast<std::size_t>(argument));
}

// Must succeed before a trapping filter is loaded, since a SIGSYS without a handler kills the
// process. A process has one SIGSYS handler, so a second call replaces the first.
std::string on_sigsys(void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  // Without this flag the handler would not be given the context whose registers it changes.
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGSYS, &action, nullptr) != 0) return "sigaction: "s + std::strerror(errno);
  return {};
}

// Installs `program` for the rest of the process's life.
std::string load_filter(const std::vector<sock_filter>& program) {
  sock_fprog filter{static_cast<unsigned short>(program.size()),
                    const_cast<sock_filter*>(program.data())};
  // The kernel refuses a filter from an unprivileged process that has not given up gaining
  // privileges.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    return "no_new_privs: "s + std::strerror(errno);
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
    return "seccomp: "s + std::strerror(errno);
  return {};
}
#endif

}  // namespace

std::string inject_faults(const std::vector<SyscallFault>& faults) {
#if !defined(__x86_64__)
  (void)faults;
  return "the fault injection is written for x86-64";
#else
  if (const std::string why = on_sigsys(interrupt_then_pass); !why.empty()) return why;
  // The buffer is static, so its address can be written into the filter as a constant. Its low 32
  // bits are compared.
  const auto scratch = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&fault_scratch));
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      // The handler's own call, with the scratch buffer, goes through.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low_word(2)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, scratch, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  // Each fault becomes a block of its own that returns when it matches, so of two faults for the
  // same call the earlier one wins.
  for (const SyscallFault& fault : faults) {
    const std::uint32_t action =
        fault.error != 0
            ? SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(fault.error) & SECCOMP_RET_DATA)
            : SECCOMP_RET_TRAP;
    // Loaded afresh in each block, because the one before may have left its second argument in the
    // accumulator.
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    // On a mismatch the jump passes over the rest of the block: 1 instruction, the return, without
    // a command; 3 with one, for the load, the comparison and the return.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(fault.number),
                               0, static_cast<std::uint8_t>(fault.cmd < 0 ? 1 : 3)));
    if (fault.cmd >= 0) {
      program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low_word(1)));
      program.push_back(
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(fault.cmd), 0, 1));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, action));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return load_filter(program);
#endif
}

std::string make_name_come_and_go(const std::string& path, int rounds) {
#if !defined(__x86_64__)
  (void)path;
  (void)rounds;
  return "the fault injection is written for x86-64";
#else
  // Leaves a byte for the terminating zero: 4095 characters fit, 4096 do not.
  if (path.size() >= sizeof flicker_path) return "the name is too long";
  path.copy(flicker_path, path.size());
  flicker_path[path.size()] = '\0';
  flicker_rounds = rounds;
  if (const std::string why = on_sigsys(come_and_go); !why.empty()) return why;
  // openat from the current directory, as open() makes it, is trapped; the handler's own
  // open (the older system call) goes through.
  const std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low_word(0)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(AT_FDCWD), 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
  };
  return load_filter(program);
#endif
}
}  // namespace zik::testing
