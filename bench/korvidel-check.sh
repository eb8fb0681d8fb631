#!/usr/bin/env bash
# Times korvidel-check on 10,000-line command files (the target: well under a second each), and
# measures its peak memory on about 150 MB of comments and empty lines (the target: under
# 16 MiB). Needs hyperfine (Debian package hyperfine) and a C compiler. Not part of the test
# stages.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench-check
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVIDEL_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target korvidel-check >/dev/null
check="$build/src/check/korvidel-check"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A mixed file: comments, empty lines, yearly, monthly and one-day patterns, some that never
# match, with DOS line endings.
awk 'BEGIN {
  split("???? 2026 202? 19?? 2030 20?5", y, " ");
  split("?? 01 12 02 ?2 13", m, " ");
  split("?? 01 29 31 30 2?", d, " ");
  srand(1);
  for (i = 0; i < 10000; i++) {
    r = rand();
    if (r < 0.1) printf "; comment %d\r\n", i;
    else if (r < 0.15) printf "\r\n";
    else printf "%s-%s-%s echo line %d\r\n", y[int(rand() * 6) + 1], m[int(rand() * 6) + 1],
                d[int(rand() * 6) + 1], i;
  }
}' >"$work/mixed.txt"
# Patterns that only 02-29 fits, with few or no leap years among their years.
awk 'BEGIN { for (i = 0; i < 10000; i++) printf "???%d-02-29 echo %d\n", i % 10, i }' \
  >"$work/leap-days.txt"
# One distinct date per line.
awk 'BEGIN { for (i = 0; i < 10000; i++)
  printf "%04d-%02d-%02d echo %d\n", 2027 + int(i / 300), 1 + i % 12, 1 + i % 28, i }' \
  >"$work/distinct.txt"

# The peak resident set size (VmHWM as the process exits, see bench/peak_rss.c) on a big file
# that korvidel-check reads through and keeps nothing of, against an empty file.
cc -O2 -o "$work/peak_rss" bench/peak_rss.c
perl -e '
  my ($path, $target) = @ARGV;
  my $block = "";
  for my $i (1 .. 4096) {
    $block .= $i % 3 ? "; comment $i: copy c:\\data d:\\backup /s /y, then rotate the logs\r\n" : "\r\n";
  }
  open(my $f, ">:raw", $path) or die "$path: $!";
  for (my $size = 0; $size < $target; $size += length $block) { print $f $block; }
  close $f or die "$path: $!";
' "$work/comments.txt" 150000000
: >"$work/empty.txt"
for name in empty comments; do
  kib=$("$work/peak_rss" "$check" --date 2026-12-25 "$work/$name.txt" 2>&1 >/dev/null)
  printf 'peak RSS, %-8s %6s KiB (%s bytes)\n' "$name" "$kib" "$(wc -c <"$work/$name.txt")"
done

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
