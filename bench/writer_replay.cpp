// The terminal writer's bytes over whole runs, to show that a change to the writer leaves
// its output as it was: every application (Artist, Courier, Distro) is run in-process with
// one key per wait, and the screens it presents, followed by screens with a few random
// edits (a seeded generator: the same every time), go through the writer for each kind
// of terminal. Prints one checksum per kind of terminal and one over everything; with
// --dump DIR it also writes each stream to DIR/<terminal>.bytes, for cmp.
// Usage: writer_replay [--dump DIR]
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/driver.h"
#include "console/ansi/terminal_environment.h"
#include "console/ansi/terminal_writer.h"
#include "console/run/console.h"
#include "console/run/program_end.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_end.h"

namespace {

using zik::TerminalTraits;
using zik::TerminalWriter;
using zik::TextScreen;

// The screens of one whole run of the application `downs` rows below the first in the menu;
// empty when the run did not end normally.
std::vector<TextScreen> run_screens(int downs) {
  zik::testing::FakePlatform platform;
  platform.type(" ");  // the intro's prompt
  for (int i = 0; i < downs; ++i) platform.type("\x1B[B");
  platform.type("\r");
  // Answers, typed a key at a time; a prompt takes any of these keys, and whatever is
  // left over when the run has ended is never read.
  const std::string answer = "Pixel, Art\x7F\x7F\x7Fx \"q\"\r";
  for (int i = 0; i < 60; ++i)
    for (const char c : answer) platform.type(std::string(1, c));
  zik::Console console(platform);
  const int status = zik::testing::status_at_end(console, zik::run_program).value_or(-1);
  // The whole file written, and the keys not run out before the end.
  const char* const files[] = {"ZIK-APP.ART", "ZIK-APP.CUR", "ZIK-APP.DIS"};
  struct stat written {};
  if (status != 0 || platform.script_done() || ::stat(files[downs], &written) != 0 ||
      written.st_size == 0)
    return {};
  return platform.screens;
}

// Each screen with a few cells changed at random places: glyphs, colours, blanks, runs.
std::vector<TextScreen> edited(const std::vector<TextScreen>& screens, std::mt19937& random) {
  std::vector<TextScreen> out;
  const std::uint8_t codes[] = {' ', 0x00, 0xFF, 'a', 'Z', 0xB0, 0xDB, 0xCD, 0x01, 0x7F};
  for (const TextScreen& screen : screens) {
    for (int edit = 0; edit < 4; ++edit) {
      TextScreen s = screen;
      const int cells = 1 << (random() % 8);  // 1 to 128
      for (int i = 0; i < cells; ++i) {
        const int row = 1 + static_cast<int>(random() % zik::kRows);
        const int col = 1 + static_cast<int>(random() % zik::kColumns);
        const int length = 1 + static_cast<int>(random() % 12);
        const zik::Cell cell{codes[random() % std::size(codes)],
                             static_cast<zik::Attribute>(random() % 256)};
        for (int c = col; c < col + length && c <= zik::kColumns; ++c) s.at(row, c) = cell;
      }
      s.locate(1 + static_cast<int>(random() % zik::kRows),
               1 + static_cast<int>(random() % zik::kColumns));
      s.set_cursor_visible(random() % 2 == 0);
      out.push_back(s);
    }
    out.push_back(screen);
  }
  return out;
}

struct Terminal {
  std::string name;
  TerminalTraits traits;
  bool bare_line_feed;
};

std::uint64_t fnv1a(const std::string& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dump = argc > 2 && std::string(argv[1]) == "--dump" ? argv[2] : "";
  char dir[] = "/tmp/zik-replay-XXXXXX";
  if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) {
    std::perror("temporary directory");
    return 1;
  }
  std::vector<TextScreen> screens;
  for (int downs = 0; downs < 3; ++downs) {
    const std::vector<TextScreen> run = run_screens(downs);
    if (run.empty()) {
      std::printf("run %d did not end normally\n", downs);
      return 1;
    }
    screens.insert(screens.end(), run.begin(), run.end());
  }
  for (const char* name : {"ZIK-APP.ART", "ZIK-APP.CUR", "ZIK-APP.DIS"}) std::remove(name);
  ::chdir("/");
  ::rmdir(dir);
  std::mt19937 random(22);
  const std::vector<TextScreen> all = edited(screens, random);

  using zik::terminal_traits_for;
  std::vector<Terminal> terminals = {
      {"xterm", terminal_traits_for({"xterm-256color", "", "", "", "XTerm(379)"}), true},
      {"tmux", terminal_traits_for({"tmux-256color", "", "/tmp/tmux-0/default,1,0", "", ""}), true},
      {"screen", terminal_traits_for({"screen", "", "", "1.pts", ""}), false},
      {"linux", terminal_traits_for({"linux", "", "", "", ""}), true},
      {"truecolor", terminal_traits_for({"xterm-256color", "truecolor", "", "", ""}), false},
  };
  Terminal cp437 = terminals[0];
  cp437.name = "xterm-cp437";
  cp437.traits.charset = zik::Charset::cp437;
  terminals.push_back(cp437);

  std::string everything;
  for (const Terminal& t : terminals) {
    TerminalWriter writer(t.traits);
    writer.set_bare_line_feed(t.bare_line_feed);
    std::string stream;
    for (std::size_t i = 0; i < all.size(); ++i) {
      // Now and then the terminal changes size, or loses part of an update.
      if (i % 97 == 50) writer.resize({24 + static_cast<int>(i % 3), 79 + static_cast<int>(i % 3)});
      if (i % 89 == 40) writer.invalidate();
      stream += writer.present(all[i]);
    }
    stream += writer.finish();
    std::printf("%-12s %9zu bytes  checksum %016llx\n", t.name.c_str(), stream.size(),
                static_cast<unsigned long long>(fnv1a(stream)));
    if (!dump.empty()) std::ofstream(dump + "/" + t.name + ".bytes", std::ios::binary) << stream;
    everything += stream;
  }
  std::printf("%zu screens from %zu of three whole runs; all streams checksum %016llx\n",
              all.size(), screens.size(), static_cast<unsigned long long>(fnv1a(everything)));
  return 0;
}
