// Reading the command line into Options, and the usage and version texts.
#include "app/options.h"

#include <getopt.h>

#include <charconv>
#include <cstring>
#include <string_view>

#ifndef ZIKAPP_VERSION
#error "ZIKAPP_VERSION is set by the build from the project's version"
#endif

namespace zik {

namespace {

// Values of the long options that have no short form: outside the range of a character.
enum : int { kCp437 = 256, kDoor32, kIdle, kVersionOption, kPlain, kSpool, kSocket };

constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {"cp437", no_argument, nullptr, kCp437},
    {"plain", no_argument, nullptr, kPlain},
    {"door32", required_argument, nullptr, kDoor32},
    {"idle", required_argument, nullptr, kIdle},
    {"spool", required_argument, nullptr, kSpool},
    {"socket", required_argument, nullptr, kSocket},
    {nullptr, 0, nullptr, 0},
};

// Leading ':': a missing argument comes back as ':' rather than '?'.
constexpr char kShortOptions[] = ":h";

Options failed(std::string message) {
  Options options;
  options.action = Options::Action::usage_error;
  options.error = std::move(message);
  return options;
}

// The long option named by an argument such as "--door32" or "--help=x", if any.
const option* long_option_of(std::string_view arg) {
  if (!arg.starts_with("--")) return nullptr;
  arg.remove_prefix(2);
  arg = arg.substr(0, arg.find('='));
  for (const option& o : kLongOptions)
    if (o.name != nullptr && arg == o.name) return &o;
  return nullptr;
}

}  // namespace

Options parse_options(int argc, char* argv[]) {
  Options options;
  bool help = false;
  bool version = false;
  bool socket_given = false;
  // getopt keeps its place in globals; 0 makes glibc's start afresh, so that the function
  // can be called more than once (the tests do).
  optind = 0;
  opterr = 0;
  for (;;) {
    const int previous = optind == 0 ? 1 : optind;
    const int c = ::getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (c == -1) break;
    // The argument getopt just looked at; it has moved on by one, or not at all for
    // an option inside a group of short ones.
    const std::string_view arg = argv[optind > previous ? optind - 1 : previous];
    switch (c) {
      case 'h':
        help = true;
        break;
      case kVersionOption:
        version = true;
        break;
      case kCp437:
        options.cp437 = true;
        break;
      case kPlain:
        options.plain = true;
        break;
      case kDoor32:
        if (options.door32) return failed("--door32 given more than once");
        options.door32 = optarg;
        if (options.door32->empty()) return failed("--door32 needs the path of a drop file");
        break;
      case kIdle: {
        if (options.idle_seconds) return failed("--idle given more than once");
        // Whole seconds, up to a year: a larger figure is a slip of the keyboard.
        constexpr long kMostSeconds = 366L * 24 * 60 * 60;
        const std::string_view text = optarg;
        long seconds = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
            seconds < 0 || seconds > kMostSeconds || text.starts_with('-'))
          return failed("--idle needs a number of seconds (0 for no limit), not '" +
                        std::string(text) + "'");
        options.idle_seconds = seconds;
        break;
      }
      case kSpool:
        if (options.spool) return failed("--spool given more than once");
        options.spool = optarg;
        if (options.spool->empty()) return failed("--spool needs the path of a directory");
        break;
      case kSocket: {
        if (socket_given) return failed("--socket given more than once");
        socket_given = true;
        const std::string_view kind = optarg;
        if (kind != "telnet" && kind != "raw")
          return failed("--socket needs telnet or raw, not '" + std::string(kind) + "'");
        options.raw_socket = kind == "raw";
        break;
      }
      case ':':
        if (optopt == kIdle) return failed("--idle needs a number of seconds");
        if (optopt == kSpool) return failed("--spool needs the path of a directory");
        if (optopt == kSocket) return failed("--socket needs telnet or raw");
        return failed("--door32 needs the path of a drop file");
      default:  // '?'
        if (!arg.starts_with("--") && optopt > 0)
          return failed(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
        if (const option* o = long_option_of(arg); o && o->has_arg == no_argument)
          return failed("option '--" + std::string(o->name) + "' takes no value");
        return failed("unknown option '" + std::string(arg.substr(0, arg.find('='))) + "'");
    }
  }
  if (optind < argc) return failed("unexpected argument '" + std::string(argv[optind]) + "'");
  // At the keyboard there is a user; only a door's caller can leave a node held.
  if (options.idle_seconds && !options.door32 && !help && !version)
    return failed("--idle applies to a door run only (with --door32)");
  if (options.spool && !options.door32 && !help && !version)
    return failed("--spool applies to a door run only (with --door32)");
  if (socket_given && !options.door32 && !help && !version)
    return failed("--socket applies to a door run only (with --door32)");
  if (help) {
    options.action = Options::Action::help;
  } else if (version) {
    options.action = Options::Action::version;
  }
  return options;
}

std::string usage_text() {
  return "Usage: zikapp [--plain] [--cp437]\n"
         "       zikapp --door32 PATH [--socket telnet|raw] [--spool DIR] [--idle SECONDS]\n"
         "       zikapp --help | --version\n"
         "Makes one application for the ZiK art group, in the current directory.\n"
         "\n"
         "  --plain        ask the questions as plain lines of text, with no screen to\n"
         "                 see: for screen readers, braille displays and terminals\n"
         "                 without cursor addressing (the same with TERM=dumb)\n"
         "  --cp437        the terminal shows and sends CP437 (one byte per character)\n"
         "  --door32 PATH  run as a BBS door on the connection named by the DOOR32.SYS\n"
         "                 drop file PATH\n"
         "  --socket KIND  as a door, what the socket carries: telnet, the caller's own\n"
         "                 telnet connection (the default), or raw, plain bytes from a\n"
         "                 BBS that does the telnet itself (Synchronet)\n"
         "  --spool DIR    as a door, keep each caller's application in DIR under a name\n"
         "                 of its own, with a log line per call in DIR/zikapp.log\n"
         "                 (default: the working directory)\n"
         "  --idle SECONDS as a door, end the run after SECONDS without a key\n"
         "                 (default 300; 0: no limit)\n"
         "  -h, --help     show this help and exit\n"
         "  --version      show the version and exit\n";
}

std::string version_text() {
  return std::string("zikapp ") + ZIKAPP_VERSION + "\n";
}

}  // namespace zik
