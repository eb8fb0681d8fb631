#!/usr/bin/env bash
# Times korvidel-check on 10,000-line command files (the target: well under a second each) and
# --next 10 on two million lines that are all due every day, and a million date patterns that
# never match against as many ordinary lines, also with korvidel-catchup --days 3660; measures
# its peak memory on two million date lines. bench/run has the rows with targets (--next 10000 on two million lines,
# memory on a big file of comments). Needs hyperfine (Debian package hyperfine) and a C
# compiler. Not part of the test stages.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench-check
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVIDEL_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target korvidel-check \
  korvidel-catchup >/dev/null
check="$build/src/check/korvidel-check"
catchup="$build/korvidel-catchup"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash bench/check-files.sh "$work" mixed mixed-2m days-2m daily-2m never-1m later-1m past-1m
# Besides: patterns that only 02-29 fits, with few or no leap years among their years.
awk 'BEGIN { for (i = 0; i < 10000; i++) printf "???%d-02-29 echo %d\n", i % 10, i }' \
  >"$work/leap-days.txt"
# One distinct date per line.
awk 'BEGIN { for (i = 0; i < 10000; i++)
  printf "%04d-%02d-%02d echo %d\n", 2027 + int(i / 300), 1 + i % 12, 1 + i % 28, i }' \
  >"$work/distinct.txt"

# The peak resident set size (VmHWM as the process exits, see bench/peak_rss.c) on two million
# date lines, of which the plain check keeps none and --next the command texts; bench/run has the
# bounds on 1 GB files (bench/check-memory.sh).
cc -O2 -o "$work/peak_rss" bench/peak_rss.c
# shellcheck disable=SC2069 # the figure comes on standard error, the output is dropped
rss() { "$work/peak_rss" "$check" --date 2026-12-25 "$@" 2>&1 >/dev/null; }
printf 'peak RSS, days-2m                %7s KiB\n' "$(rss "$work/days-2m.txt")"
printf 'peak RSS, days-2m --next 10000   %7s KiB\n' "$(rss --next 10000 "$work/days-2m.txt")"
printf 'peak RSS, mixed-2m --next 10000  %7s KiB\n' "$(rss --next 10000 "$work/mixed-2m.txt")"

if ! command -v hyperfine >/dev/null; then
  echo "the times need hyperfine (Debian package hyperfine)" >&2
  exit 1
fi
hyperfine --warmup 3 -N --ignore-failure \
  "$check --date 2026-12-25 $work/mixed.txt" \
  "$check --date 2026-12-25 $work/leap-days.txt" \
  "$check --date 2026-12-25 $work/distinct.txt" \
  "$check --date 2026-12-25 --next 100 $work/distinct.txt" \
  "$check --month 2028-02 $work/mixed.txt"
# Every line of daily-2m is due on every date, so that each date of --next lists two million
# lines: the target is at most ten times the plain check.
hyperfine --warmup 1 --runs 3 -N --output pipe \
  "$check --date 2026-12-25 --next 10 $work/daily-2m.txt" \
  "$check --date 2026-12-25 $work/daily-2m.txt"
# A million date patterns that match no date against a million single days of the same size,
# without a finding (later-1m) and with a warning each (past-1m): the target is at most twice
# the ordinary file, for the check, --next 10 and a catch-up of 3660 days (which runs none of
# them; the state file is set back before each run).
hyperfine --warmup 1 --runs 5 -N --output null --ignore-failure \
  "$check --date 2026-12-25 $work/never-1m.txt" \
  "$check --date 2026-12-25 $work/later-1m.txt" \
  "$check --date 2026-12-25 $work/past-1m.txt" \
  "$check --date 2026-12-25 --next 10 $work/never-1m.txt" \
  "$check --date 2026-12-25 --next 10 $work/later-1m.txt" \
  "$check --date 2026-12-25 --next 10 $work/past-1m.txt"
hyperfine --warmup 1 --runs 5 --output null --prepare "echo 2000-01-01 >$work/state" \
  "$catchup --days 3660 $work/state $work/never-1m.txt" \
  "$catchup --days 3660 $work/state $work/later-1m.txt" \
  "$catchup --days 3660 $work/state $work/past-1m.txt"
