#!/usr/bin/env bash
# Builds the program and the benchmarks in their own build directory and prints every
# figure with its target and PASS or FAIL. Exit status 1 when a figure fails.
#   bench/run.sh [--quick]     --quick: 1-second CPU windows, 10 piped runs, 200 keys and
#                              20 start-ups on the pseudo-terminal
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

build=${ZIK_BENCH_BUILD_DIR:-build-bench}
real_args=()
tty_args=()
if [ "${1:-}" = --quick ]; then
  real_args=(--window 1 --windows 1 --runs 10)
  tty_args=(--keys 200 --starts 20)
fi

for tool in cmake python3 tmux; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh needs $tool" >&2; exit 2; }
done
[ -f /usr/include/ncurses.h ] ||
  echo "libncurses-dev is missing: the comparison with ncurses is left out" >&2

zik_configure "$build" -DZIK_TESTS=OFF || exit 2
targets=(zikapp present_bench tty_bench byte_echo hello_cpp writer_replay)
[ -f /usr/include/ncurses.h ] && targets+=(artist_run_bench)
cmake --build "$build" --target "${targets[@]}" >/dev/null || exit 2

echo "zikapp benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), \
$(nproc) CPUs, Linux $(uname -r); $(c++ --version | head -1); $(tmux -V)"

failed=0
echo
echo "== Scripted Artist run in-process: bytes to xterm, tmux and GNU screen, and ncurses for the same screens"
if [ -x "$build/bench/artist_run_bench" ]; then
  "$build/bench/artist_run_bench" || failed=1
fi
echo
echo "== The real binary: waits, echo and memory in tmux; wall time with stdin from a pipe"
python3 bench/real_bench.py "$build/zikapp" "${real_args[@]}" || failed=1
echo
echo "== The door's bytes over a socket (telnet and a BBS's raw relay), the real binary"
python3 bench/door_bench.py "$build/zikapp" || failed=1
echo
echo "== Start-up at a terminal that answers the question what it is, and at one that does not"
python3 bench/startup_bench.py "$build/zikapp" ${ZIK_BENCH_BASELINE:+--baseline "$ZIK_BENCH_BASELINE"} || failed=1
echo
echo "== Terminal writer presentations (figures only)"
"$build/bench/present_bench" || failed=1
echo
echo "== The writer's bytes over three whole runs and edited screens (checksums, to compare)"
"$build/bench/writer_replay" || failed=1
echo
echo "== The real binary on a pseudo-terminal: a key's reply against a 1-byte C echo, start-up"
"$build/bench/tty_bench" "$build/zikapp" "$build/bench/byte_echo" "$build/bench/hello_cpp" \
  "${tty_args[@]}" || failed=1

echo
if [ "$failed" = 0 ]; then echo "all figures within their targets"; else echo "some figures FAIL"; fi
exit "$failed"
