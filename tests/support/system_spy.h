// A few C library calls of this test program, watched and faulted: the definitions here
// take the place of the library's for the code under test, record what they were asked
// and pass the call on. A fault is off unless a test sets it.
#pragma once

#include <atomic>

namespace zik::testing {

// The `when` of the last tcsetattr in this process (TCSANOW, TCSADRAIN, TCSAFLUSH), -1
// before the first. A pseudo-terminal drains at once, so that only this tells them apart.
extern std::atomic<int> last_tcsetattr_when;

// The waits of this process (poll and ppoll with a timeout) that ran out: how many, and
// their timeouts added up in microseconds. A wait with no timeout, or with none left, is
// not counted: only the time spent waiting for something that did not come.
extern std::atomic<int> expired_waits;
extern std::atomic<long> expired_wait_us;

// While not 0, every fsync fails with this errno, as on a disk that cannot store the file.
extern std::atomic<int> fsync_failure;

}  // namespace zik::testing
