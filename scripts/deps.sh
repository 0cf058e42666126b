# Sourced by the start and test scripts: installs what building and testing need, if missing.
# Debian 12 package names; apt-get as root, through sudo otherwise.

zik_missing_packages() {
  local missing=()
  command -v g++ >/dev/null 2>&1 || missing+=(g++)
  command -v cmake >/dev/null 2>&1 || missing+=(cmake)
  command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
  command -v make >/dev/null 2>&1 || missing+=(make)
  if [ "${1:-}" = test ]; then
    [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
    [ -f /usr/include/gmock/gmock.h ] || missing+=(libgmock-dev)
    command -v tmux >/dev/null 2>&1 || missing+=(tmux)
    # The system's own: the tests run on it, whatever python3 comes first on PATH.
    [ -x /usr/bin/python3 ] || missing+=(python3)
    command -v screen >/dev/null 2>&1 || missing+=(screen)  # GNU screen, one more terminal
    command -v dvtm >/dev/null 2>&1 || missing+=(dvtm)  # and another, which answers no query
    # The luit of x11-utils does not know CP437; the luit package's does.
    luit -list 2>&1 | grep -q '^ *CP437:' || missing+=(luit)
    # localedef is in libc-bin, but the charmaps and locale sources it builds from are not:
    # the test of a CP437 locale makes one with them.
    [ -f /usr/share/i18n/charmaps/IBM437.gz ] && [ -f /usr/share/i18n/locales/en_US ] ||
      missing+=(locales)
  fi
  if [ "${1:-}" = demo ]; then
    command -v Xvfb >/dev/null 2>&1 || missing+=(xvfb)
    command -v xterm >/dev/null 2>&1 || missing+=(xterm)
    command -v xdotool >/dev/null 2>&1 || missing+=(xdotool)
    command -v xwd >/dev/null 2>&1 || missing+=(x11-apps)
    [ -e /usr/share/fonts/X11/misc/ter-u20n_unicode.pcf.gz ] || missing+=(xfonts-terminus)
    command -v convert-im6.q16 >/dev/null 2>&1 || command -v magick >/dev/null 2>&1 ||
      missing+=(imagemagick)
  fi
  if [ "${1:-}" = package ]; then
    command -v dpkg-shlibdeps >/dev/null 2>&1 || missing+=(dpkg-dev)
    command -v file >/dev/null 2>&1 || missing+=(file)
    command -v lintian >/dev/null 2>&1 || missing+=(lintian)
  fi
  printf '%s\n' "${missing[@]}"
}

# Everything it prints goes to stderr: the package script's stdout is the package's path alone.
zik_install_prerequisites() {
  local packages
  packages=$(zik_missing_packages "${1:-}" | tr '\n' ' ')
  [ -n "${packages// /}" ] || return 0
  echo "Installing: $packages" >&2
  if [ "$(id -u)" = 0 ]; then
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $packages; } >&2
  elif command -v sudo >/dev/null 2>&1; then
    { sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $packages; } >&2
  else
    echo "Please install these packages, then run this again: $packages" >&2
    return 1
  fi
}

zik_configure() {
  local dir=$1
  shift
  local generator=()
  command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" "${generator[@]}" "$@" >/dev/null
  else
    cmake -S . -B "$dir" "$@" >/dev/null
  fi
}

# How many jobs a build or a test run may start: the processors, at most 8, and at most one
# per 2 GB of available memory (a compile of the tests takes up to 1 GB), and at least 1.
zik_jobs() {
  local cpus memory_kb jobs
  cpus=$(nproc)
  memory_kb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || true)
  jobs=$((cpus < 8 ? cpus : 8))
  if [ -n "$memory_kb" ] && [ $((memory_kb / 2097152)) -lt "$jobs" ]; then
    jobs=$((memory_kb / 2097152))
  fi
  echo $((jobs < 1 ? 1 : jobs))
}
