#include "app/options.h"

#include <getopt.h>

#include <cstring>
#include <string_view>

#ifndef ZIKAPP_VERSION
#error "ZIKAPP_VERSION is set by the build from the project's version"
#endif

namespace zik {

namespace {

// Values of the long options that have no short form: outside the range of a character.
enum : int { kVersionOption = 256 };

constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};

constexpr char kShortOptions[] = "h";

Options failed(std::string message) {
  Options options;
  options.action = Options::Action::usage_error;
  options.error = std::move(message);
  return options;
}

// The long option named by an argument such as "--help" or "--help=x", if any.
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
  // getopt keeps its place in globals: start afresh on every call (0 also re-reads
  // the environment, which the tests rely on calling this more than once).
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
      default:  // '?'
        if (!arg.starts_with("--"))
          return failed(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
        if (const option* o = long_option_of(arg); o && o->has_arg == no_argument)
          return failed("option '--" + std::string(o->name) + "' takes no value");
        return failed("unknown option '" + std::string(arg.substr(0, arg.find('='))) + "'");
    }
  }
  if (optind < argc) return failed("unexpected argument '" + std::string(argv[optind]) + "'");
  if (help) {
    options.action = Options::Action::help;
  } else if (version) {
    options.action = Options::Action::version;
  }
  return options;
}

std::string usage_text() {
  return "Usage: zikapp\n"
         "       zikapp --help | --version\n"
         "Makes one application for the ZiK art group, in the current directory.\n"
         "\n"
         "  -h, --help     show this help and exit\n"
         "  --version      show the version and exit\n";
}

std::string version_text() { return std::string("zikapp ") + ZIKAPP_VERSION + "\n"; }

}  // namespace zik
