// Runs the program in-process over the in-memory terminal with a key script and
// prints, as JSON lines, what the real terminal is expected to show:
//   {"type":"screen","index":N,...}  every distinct screen presented, in order
//   {"type":"wait","step":K,"screen":N}  the screen on display when step K is taken
//   {"type":"final","status":S,"screen":{...},"files":{...}}  the end of the run
// Script (a file, or "-" for standard input): one step per line, either a string of
// hex bytes (blanks allowed) typed at once, or "pause" (nothing arrives for longer
// than any wait), "break" (the break key) or "term" (a request to end the program).
// Lines "mkdir NAME", "symlink NAME TARGET", "fulldevice NAME" (a device node that is
// always full) and "locked NAME" (a file that another program holds locked for the whole
// run) prepare the fresh temporary directory in which the run happens; its regular files
// are reported at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/driver.h"
#include "console/run/operations.h"
#include "console/run/program_end.h"
#include "tests/support/fake_platform.h"
#include "tests/support/patterns.h"
#include "tests/support/run_end.h"
#include "tests/support/screen_text.h"

namespace {

using zik::TextScreen;
using zik::testing::FakePlatform;
using zik::testing::hex_of;

struct Step {
  enum class Kind { bytes, pause, break_key, terminate } kind;
  std::string bytes;
};

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

Step parse_step(const std::string& line) {
  if (line == "pause") return {Step::Kind::pause, {}};
  if (line == "break") return {Step::Kind::break_key, {}};
  if (line == "term") return {Step::Kind::terminate, {}};
  std::string hex;
  for (const char c : line)
    if (c != ' ') hex += c;
  if (hex.empty() || hex.size() % 2 != 0) throw std::runtime_error("bad step: " + line);
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return {Step::Kind::bytes, bytes};
}

struct Script {
  std::vector<Step> steps;
  std::vector<std::string> directories;
  std::vector<std::pair<std::string, std::string>> symlinks;  // name, target
  std::vector<std::string> full_devices;
  std::vector<std::string> locked;
};

Script read_script(const std::string& path) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (path != "-") {
    file.open(path);
    if (!file) throw std::runtime_error("cannot read " + path);
    in = &file;
  }
  Script script;
  for (std::string line; std::getline(*in, line);) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string word, name, target;
    words >> word;
    if (word == "mkdir" && words >> name) {
      script.directories.push_back(name);
    } else if (word == "symlink" && words >> name >> target) {
      script.symlinks.emplace_back(name, target);
    } else if (word == "fulldevice" && words >> name) {
      script.full_devices.push_back(name);
    } else if (word == "locked" && words >> name) {
      script.locked.push_back(name);
    } else {
      script.steps.push_back(parse_step(line));
    }
  }
  return script;
}

std::string json_string(const std::string& utf8) {
  std::string out = "\"";
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// Cells as [glyph, fg, bg, blink]; the cursor as the terminal shows it (1-based).
std::string screen_json(const TextScreen& screen) {
  std::ostringstream out;
  out << "\"cursor\":[" << screen.cursor().row << ',' << screen.cursor().col << "],"
      << "\"wrap_pending\":" << (screen.cursor().wrap_pending ? "true" : "false") << ','
      << "\"visible\":" << (screen.cursor_visible() ? "true" : "false") << ",\"rows\":[";
  for (int row = 1; row <= zik::kRows; ++row) {
    out << (row > 1 ? "," : "") << '[';
    for (int col = 1; col <= zik::kColumns; ++col) {
      const zik::Cell& cell = screen.at(row, col);
      out << (col > 1 ? "," : "") << '[' << json_string(zik::testing::glyph(cell.code)) << ','
          << zik::foreground_of(cell.attr) << ',' << zik::background_of(cell.attr) << ','
          << (zik::blinks(cell.attr) ? 1 : 0) << ']';
    }
    out << ']';
  }
  out << ']';
  return out.str();
}

// Notes which screen was on display when each step of the script was taken.
class RecordingPlatform : public zik::Platform {
 public:
  explicit RecordingPlatform(FakePlatform& fake) : fake_(fake) {}

  void start() override { fake_.start(); }
  void present(const TextScreen& screen) override { fake_.present(screen); }
  zik::InputResult read_input(std::string& bytes,
                              std::optional<std::chrono::milliseconds> timeout) override {
    // The double hands out a step only to a read that waits (no step is typed ahead).
    const bool waits = !timeout || timeout->count() > 0;
    if (waits && !fake_.script_done()) waits_.push_back(static_cast<int>(fake_.screens.size()) - 1);
    return fake_.read_input(bytes, timeout);
  }
  // Only with a full queue, which no end-to-end script makes.
  void wait_without_input(std::optional<std::chrono::milliseconds> timeout) override {
    fake_.wait_without_input(timeout);
  }
  bool screen_fits() const override { return fake_.screen_fits(); }
  zik::Stop stop() const override { return fake_.stop(); }
  std::string failure() const override { return fake_.failure(); }
  zik::Clock::time_point now() const override { return fake_.now(); }
  void finish(const TextScreen& screen, zik::Stop why) override { fake_.finish(screen, why); }

  const std::vector<int>& waits() const { return waits_; }

 private:
  FakePlatform& fake_;
  std::vector<int> waits_;  // per step taken: index into fake_.screens, -1 if none yet
};

int run(const Script& script) {
  namespace fs = std::filesystem;
  char dir_template[] = "/tmp/zik-model-XXXXXX";
  if (!mkdtemp(dir_template)) throw std::runtime_error("mkdtemp failed");
  const fs::path dir = dir_template;
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  for (const std::string& name : script.directories) fs::create_directory(name);
  for (const auto& [name, target] : script.symlinks) fs::create_symlink(target, name);
  for (const std::string& name : script.full_devices)
    if (::mknod(name.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0)
      throw std::runtime_error("cannot make the device " + name);
  // A lock of another open file, as another program would hold it, until the end.
  std::vector<int> held;
  for (const std::string& name : script.locked) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &whole) != 0)
      throw std::runtime_error("cannot lock " + name);
    held.push_back(fd);
  }

  FakePlatform fake;
  for (const Step& step : script.steps) {
    switch (step.kind) {
      case Step::Kind::bytes:
        fake.type(step.bytes);
        break;
      case Step::Kind::pause:
        fake.pause();
        break;
      case Step::Kind::break_key:
        fake.press_break();
        break;
      case Step::Kind::terminate:
        fake.terminate();
        break;
    }
  }
  RecordingPlatform platform(fake);
  int status = -1;
  {
    zik::Console console(platform);
    status = zik::testing::status_at_end(console, zik::run_program).value_or(-1);
  }

  for (std::size_t i = 0; i < fake.screens.size(); ++i)
    std::cout << "{\"type\":\"screen\",\"index\":" << i << ',' << screen_json(fake.screens[i])
              << "}\n";
  for (std::size_t step = 0; step < platform.waits().size(); ++step)
    std::cout << "{\"type\":\"wait\",\"step\":" << step << ",\"screen\":" << platform.waits()[step]
              << "}\n";

  std::cout << "{\"type\":\"final\",\"status\":" << status
            << ",\"finish_calls\":" << fake.finish_calls
            << ",\"steps_taken\":" << platform.waits().size() << ",\"screen\":{"
            << screen_json(fake.final_screen) << "},\"files\":{";
  bool first = true;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string contents((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    std::cout << (first ? "" : ",") << json_string(entry.path().filename().string()) << ':'
              << json_string(hex_of(contents));
    first = false;
  }
  std::cout << "}}\n";

  for (const int fd : held) ::close(fd);
  fs::current_path(previous);
  fs::remove_all(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zik_model_dump SCRIPT|-\n";
    return 2;
  }
  try {
    return run(read_script(argv[1]));
  } catch (const std::exception& e) {
    std::cerr << "zik_model_dump: " << e.what() << '\n';
    return 2;
  }
}
