// The whole program, every screen, in-process on the in-memory terminal, with the fuzzer's
// bytes as what arrives: keys typed or typed ahead, held keys, pauses, the break key,
// resizes (too small too), a hang-up or request to end, the screen's output lost. Whatever
// comes, the run ends (a bounded number of reads, the end by ProgramEnd with status 0, or
// 3 exactly when the screen was lost), the terminal is handed back once, and the directory
// holds at most one application file: empty, or complete and well formed for its kind.
//
// Input: byte 0 chooses how keys are read (bit 0: a pipe's lines, bit 1: CP437), then
// events, each a header byte H and, for the typed kinds, H & 0x1F bytes:
//   H 0x00-0x0F        a pause (nothing arrives for longer than any wait)
//   H 0x10-0x1F        a key held down: the next byte, 32 * (H - 0x0F) times at a wait
//                      (past the longest entry, and past the key queue's bound)
//   H 0x20             the break key        H 0x21  a hang-up (the run is told to end)
//   H 0x22             output lost (EIO)    H 0x23-0x27  a resize, see kSizes
//   H 0x28-0x3F        typed at a wait      H >> 5 == 2, 3  typed ahead
//   H >> 5 >= 4        typed at a wait
// ZIK_FUZZ_STATS=1 prints at the end how the runs ended and which files they left.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/driver.h"
#include "console/run/operations.h"
#include "console/run/program_end.h"
#include "console/screen/cp437.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_end.h"

namespace {

using namespace zik::literals;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "whole_run_fuzz: %s\n", what);
    std::abort();
  }
}

// Each read either takes an event or finds nothing; the screens between two keys check
// for a break a few hundred times at most, and each key takes a few reads. A run that
// keeps reading past this spins.
constexpr std::size_t kReadsPerEvent = 2000;
constexpr std::size_t kReadsPerByte = 16;

class CountingPlatform : public zik::testing::FakePlatform {
 public:
  explicit CountingPlatform(std::size_t limit) : limit_(limit) {}
  zik::InputResult read_input(std::string& bytes,
                              std::optional<std::chrono::milliseconds> timeout) override {
    require(++reads <= limit_, "the run keeps reading without end");
    // A real terminal's wait sleeps while the screen does not fit, after the end of input
    // too, until the terminal changes: here the user makes it large enough again.
    const bool waits = !timeout || timeout->count() > 0;
    if (waits && script_done() && !screen_fits()) resize(zik::kRows, zik::kColumns);
    return FakePlatform::read_input(bytes, timeout);
  }
  // The wait of a keyboard that holds all it may (a full queue, a break behind keys) sleeps
  // the same way, and is counted with the reads: a run must not spin on it either.
  void wait_without_input(std::optional<std::chrono::milliseconds> timeout) override {
    require(++reads <= limit_, "the run keeps waiting without end");
    const bool waits = !timeout || timeout->count() > 0;
    if (waits && !session_events_left() && !screen_fits()) resize(zik::kRows, zik::kColumns);
    FakePlatform::wait_without_input(timeout);
  }
  std::size_t reads = 0;

 private:
  std::size_t limit_;
};

constexpr std::array<std::array<int, 2>, 5> kSizes = {{
    {25, 80},   // the screen's own size
    {23, 80},   // one row short: the notice
    {24, 79},   // one column short
    {24, 80},   // the smallest that fits
    {60, 200},  // larger: the screen in the top left
}};

constexpr std::string_view kArtistLabels[] = {
    "HaNDLe"_cp,           "ReaL∙NaMe"_cp,      "BiRTH∙dAtE"_cp,      "HoMe∙FoNe"_cp,
    "PeRSoNaL∙aFFiLS"_cp,  "eXPeRieNCe"_cp,     "WHy∙You∙WaNT∙iN"_cp, "BoaRD∙ReFeReNCeS"_cp,
    "ReFeReNCe∙NuMBeR"_cp, "uSeR∙ReFeReNCe"_cp, "LaST∙WoRDS"_cp,
};
constexpr std::string_view kCourierLabels[] = {
    "HaNDLe"_cp,           "ReaL∙NaMe"_cp,        "BiRTH∙dAtE"_cp,     "HoMe∙FoNe"_cp,
    "BoaRD∙ReFeReNCeS"_cp, "ReFeReNCe∙NuMBeR"_cp, "uSeR∙ReFeReNCe"_cp, "LD CaLLiNG aRea"_cp,
};
constexpr std::string_view kDistroLabels[] = {
    "HaNDLe"_cp,       "ReaL∙NaMe"_cp,      "BiRTH∙dAtE"_cp,      "HoMe∙FoNe"_cp,
    "BoaRD∙NaMe"_cp,   "BoaRD∙NuMBer"_cp,   "NuMBeR∙oF∙uSErS"_cp, "WHeRe∙iT'S∙aT"_cp,
    "boaRD∙aFFiLS"_cp, "CaN∙Ya∙CaLL∙LD"_cp, "AnY∙NeTS"_cp,        "NeeD∙a∙CouRiER"_cp,
};

// What a complete file of a kind holds: its banner and its labels, in order.
struct Layout {
  const char* name;
  std::string_view banner;
  std::span<const std::string_view> labels;
};

constexpr Layout kLayouts[] = {
    {"ZIK-APP.ART", "°∙.    ·aRTiST·   .∙°"_cp, kArtistLabels},
    {"ZIK-APP.CUR", "°∙.   ·CouRieR·   .∙°"_cp, kCourierLabels},
    {"ZIK-APP.DIS", "°∙.    ·diSTRo·   .∙°"_cp, kDistroLabels},
};
constexpr std::string_view kGroupBanner = ".∙°ZiK aPPLiCaTioN°∙."_cp;
constexpr std::string_view kSeparator = " ·· "_cp;

// The file of `layout` with these bytes: the header, then each label ending in column 21,
// " ·· " and the answer (at most the longest entry, no line end in it); CR LF after every
// line and nothing after the last.
void check_complete(const Layout& layout, std::string_view file) {
  std::vector<std::string_view> lines;
  while (!file.empty()) {
    const std::size_t end = file.find("\r\n");
    require(end != std::string_view::npos, "a line of the file has no CR LF at its end");
    lines.push_back(file.substr(0, end));
    file.remove_prefix(end + 2);
  }
  require(lines.size() == 5 + layout.labels.size(), "the file has the wrong number of lines");
  const std::string indent(23, ' ');
  require(lines[0].empty() && lines[3].empty() && lines[4].empty(), "header: blank lines");
  require(lines[1] == indent + std::string(kGroupBanner), "header: group banner");
  require(lines[2] == indent + std::string(layout.banner), "header: the kind's banner");
  for (std::size_t i = 0; i < layout.labels.size(); ++i) {
    const std::string_view line = lines[5 + i];
    const std::string field = std::string(21 - layout.labels[i].size(), ' ') +
                              std::string(layout.labels[i]) + std::string(kSeparator);
    require(line.starts_with(field), "an answer line has the wrong label");
    const std::string_view answer = line.substr(field.size());
    // The line entry keeps 255 bytes at most (written out, not kMaxEntry, so that a
    // change of the limit shows here).
    require(answer.size() <= 255, "an answer is longer than an entry can be");
    require(answer.find('\r') == std::string_view::npos, "an answer holds a CR");
  }
}

struct Stats {
  std::map<std::string, std::size_t> counts;
  ~Stats() {
    if (std::getenv("ZIK_FUZZ_STATS") == nullptr) return;
    for (const auto& [what, count] : counts)
      std::fprintf(stderr, "%8zu  %s\n", count, what.c_str());
  }
};
Stats stats;

std::string read_file(const char* name) {
  std::string bytes;
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  require(fd >= 0, "the application file cannot be read back");
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    require(n > 0, "the application file cannot be read back");
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// The names in the current directory, which only the runs write to.
std::vector<std::string> directory_entries() {
  std::vector<std::string> names;
  DIR* dir = ::opendir(".");
  require(dir != nullptr, "the run's directory cannot be read");
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace

// Each run writes in a directory of its own, emptied before each run; the fuzzer's own
// files (inputs, crash reports) stay in the directory it was started in.
static int run_directory = -1;
static int start_directory = -1;
static std::string run_directory_path;

// The fuzzer writes what it finds (crash-*, timeout-*) in the current directory, which
// during a run is the run's own: unless told otherwise, it writes them where it started.
static std::string artifact_prefix_option;
static std::vector<char*> arguments;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  bool prefix_given = false;
  for (int i = 0; i < *argc; ++i)
    prefix_given = prefix_given || std::string_view((*argv)[i]).starts_with("-artifact_prefix=");
  if (!prefix_given) {
    char* here = ::getcwd(nullptr, 0);
    require(here != nullptr, "getcwd");
    artifact_prefix_option = std::string("-artifact_prefix=") + here + "/";
    std::free(here);
    arguments.assign(*argv, *argv + *argc);
    // Options go before the inputs, which libFuzzer takes as everything not an option.
    arguments.insert(arguments.begin() + 1, artifact_prefix_option.data());
    arguments.push_back(nullptr);
    *argc += 1;
    *argv = arguments.data();
  }
  const char* tmp = std::getenv("TMPDIR");
  run_directory_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/zik-whole-run-XXXXXX";
  require(::mkdtemp(run_directory_path.data()) != nullptr, "mkdtemp");
  run_directory = ::open(run_directory_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  start_directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  require(run_directory >= 0 && start_directory >= 0, "the directories cannot be opened");
  std::atexit([] {
    if (::fchdir(run_directory) == 0)
      for (const std::string& name : directory_entries()) ::unlink(name.c_str());
    ::rmdir(run_directory_path.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  struct Event {
    std::uint8_t header;
    std::string bytes;
  };
  std::vector<Event> events;
  for (std::size_t i = 1; i < size;) {
    const auto header = static_cast<std::uint8_t>(input[i++]);
    if (header >= 0x10 && header < 0x20) {
      if (i < size) events.push_back({header, std::string(32u * (header - 0x0F), input[i++])});
      continue;
    }
    const std::size_t length = header >= 0x28 ? std::min<std::size_t>(header & 0x1F, size - i) : 0;
    events.push_back({header, std::string(input.substr(i, length))});
    i += length;
  }

  std::size_t typed = 0;
  for (const Event& event : events) typed += event.bytes.size();
  CountingPlatform platform(kReadsPerEvent * (events.size() + 1) + kReadsPerByte * typed);
  platform.options.line_ends = (data[0] & 1) != 0;
  platform.options.charset = (data[0] & 2) != 0 ? zik::Charset::cp437 : zik::Charset::utf8;
  for (const Event& event : events) {
    if (event.header < 0x10) {
      platform.pause();
    } else if (event.header < 0x20) {
      platform.type(event.bytes);
    } else if (event.header == 0x20) {
      platform.press_break();
    } else if (event.header == 0x21) {
      platform.terminate();
    } else if (event.header == 0x22) {
      platform.lose_output(EIO);
    } else if (event.header < 0x28) {
      const auto& size_now = kSizes[static_cast<std::size_t>(event.header - 0x23)];
      platform.resize(size_now[0], size_now[1]);
    } else if (event.header >> 5 == 2 || event.header >> 5 == 3) {
      platform.type_ahead(event.bytes);
    } else {
      platform.type(event.bytes);
    }
  }

  require(::fchdir(run_directory) == 0, "chdir to the run's directory");
  for (const std::string& name : directory_entries()) ::unlink(name.c_str());
  int status = -1;
  {
    zik::Console console(platform);
    status = zik::testing::status_at_end(console, zik::run_program).value_or(-1);
    require(!console.output.is_open(), "the file is still open at the end");
  }
  // A lost screen ends the run at once with 3 (unless a request to end came first);
  // everything else here ends with 0.
  const bool lost = platform.stop() == zik::Stop::output_lost;
  require(status == (lost ? zik::kOutputLostStatus : 0),
          "the run ended with a status other than 0, or 3 when the screen was lost");
  require(platform.finish_calls == 1, "the terminal was not handed back exactly once");
  require(platform.failure_lines.size() == (status == 0 ? 0u : 1u),
          "a failure line without a failure, or none for one");

  const std::vector<std::string> names = directory_entries();
  require(names.size() <= 1, "more than one file after a run");
  std::string outcome = status == 0 ? "status 0" : "status 3";
  if (names.empty()) {
    outcome += ", no file";
  } else {
    const Layout* layout = nullptr;
    for (const Layout& l : kLayouts)
      if (names[0] == l.name) layout = &l;
    require(layout != nullptr, "a file of a name no application uses");
    const std::string bytes = read_file(layout->name);
    if (bytes.empty()) {
      outcome += std::string(", ") + layout->name + " empty";
    } else {
      check_complete(*layout, bytes);
      outcome += std::string(", ") + layout->name + " complete";
    }
    ::unlink(layout->name);
  }
  ++stats.counts[outcome];
  require(::fchdir(start_directory) == 0, "chdir back");
  return 0;
}
