// The screen's way out to the terminal: the output the terminal has not taken yet, written
// without blocking, and what the descriptor is and whether it is gone. The waits for the
// terminal to take it are the terminal's one wait (terminal_input).
//
// What the terminal does not take at once waits here and goes out while the keys are read,
// so that a terminal that has stopped reading (a hung client, flow control, a pipe nobody
// reads) never keeps the program from its keys: they keep their real arrival times, and
// the break ends the run at once.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "console/platform/link_codec.h"

namespace zik {

class OutputQueue {
 public:
  explicit OutputQueue(int fd) : fd_(fd) {}
  ~OutputQueue();
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  // Learns what the descriptor is; a closed one (zikapp >&-) is lost at once. Returns its
  // file status flags (negative: closed). Until then it is written as a file is.
  int open();

  // Queues `bytes`, through `codec` when there is one, to go out at the next send.
  // Nothing once the output is lost.
  void queue(std::string_view bytes, LinkCodec* codec);
  bool waits() const { return sent_ < in_flight_.size() || !queued_.empty(); }
  // Writes of what waits as much as the terminal takes now, short and interrupted writes
  // taken up; never waits for it.
  void send_queued();
  // Writes `bytes` (through `codec`) behind what waits, as much as the terminal takes now;
  // the rest waits.
  void write(std::string_view bytes, LinkCodec* codec);
  // Drops all that waits, for a terminal that took nothing by the last output's deadline:
  // it holds part of what was sent.
  void give_up();
  // Presentations queued behind output the terminal has not taken are dropped once they
  // pile up: true when they were, and the next presentation has to paint the whole screen.
  bool drop_piled_up();

  // The output cannot be written any more; `error` is the errno of the write that failed.
  void lose(int error);
  // The same for an output that poll reports gone, with the error a write would meet.
  void lose_to_hang_up() { lose(is_tty_ ? EIO : EPIPE); }
  bool gone() const { return gone_; }
  // The terminal went away (a hang-up, a peer gone): the run ends as on SIGHUP.
  bool hung_up() const { return hung_up_; }
  int error() const { return error_; }
  // The last output was given up at its deadline.
  bool gave_up() const { return gave_up_; }

  int fd() const { return fd_; }
  // Where the bytes are written: a non-blocking open file of the same terminal or pipe
  // when one could be had, else fd().
  int write_fd() const { return own_fd_ >= 0 ? own_fd_ : fd_; }
  bool is_tty() const { return is_tty_; }
  // The screen reaches the terminal through another program.
  bool is_pipe() const { return is_pipe_; }
  // A pipe, socket or terminal: its reader going away shows up in poll.
  bool watched() const { return watched_; }

 private:
  // A write never waits: the output has an open file of its own, is a socket, or is
  // neither watched thing (a file, /dev/null). Otherwise O_NONBLOCK is set around writes.
  bool writes_without_blocking() const { return !watched_ || own_fd_ >= 0 || is_socket_; }
  // One attempt at writing without blocking.
  ssize_t write_some(const char* data, std::size_t size);
  // Writes of `data` what the output takes now; returns how much. An error loses it.
  std::size_t write_now(const char* data, std::size_t size);

  int fd_;
  // Our own open file of what fd_ is, with O_NONBLOCK: fd_'s open file is the shell's,
  // whose flags are set only around each write when there is none (-1).
  int own_fd_ = -1;
  // What has begun to go out goes out to its end, in order; what has not may give way to
  // a whole repaint.
  std::string in_flight_;
  std::size_t sent_ = 0;  // of in_flight_
  std::string queued_;
  bool gave_up_ = false;
  bool is_tty_ = false;
  bool is_socket_ = false;
  bool is_pipe_ = false;
  bool watched_ = false;
  bool gone_ = false;
  bool hung_up_ = false;
  int error_ = 0;
};

}  // namespace zik
