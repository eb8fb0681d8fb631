#!/usr/bin/env bash
# Times korvidel-check on 10,000-line command files (the target: well under a second each);
# measures its peak memory on about 150 MB of comments and empty lines (the target: under
# 16 MiB) and on two million date lines; and sets --next 10000 against the plain check on
# two-million-line files (the target: at most 5 times as long, where the dates listed do not
# make the output many times the file). Needs hyperfine (Debian package hyperfine) and a C
# compiler. Not part of the test stages.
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

# Two million lines each. mixed-2m has the kinds of lines of the mixed file, but as a file grows
# long its bulk is single days: one line in a hundred has one of the mixed file's patterns, and
# the dated lines besides name days spread over a century. days-2m names another day on each
# line. daily-2m runs every line on every date, so that each date of --next lists all of them.
awk 'BEGIN {
  split("???? 2026 202? 19?? 2030 20?5", y, " ");
  split("?? 01 12 02 ?2 13", m, " ");
  split("?? 01 29 31 30 2?", d, " ");
  srand(3);
  for (i = 0; i < 2000000; i++) {
    r = rand();
    if (r < 0.1) printf "; comment %d\r\n", i;
    else if (r < 0.15) printf "\r\n";
    else if (r < 0.16) printf "%s-%s-%s echo line %d\r\n", y[int(rand() * 6) + 1],
                         m[int(rand() * 6) + 1], d[int(rand() * 6) + 1], i;
    else printf "%04d-%02d-%02d echo line %d\r\n", 2027 + int(rand() * 100),
           1 + int(rand() * 12), 1 + int(rand() * 28), i;
  }
}' >"$work/mixed-2m.txt"
awk 'BEGIN {
  split("31 28 31 30 31 30 31 31 30 31 30 31", days, " ");
  y = 2027; m = 1; d = 1;
  for (i = 0; i < 2000000; i++) {
    printf "%04d-%02d-%02d echo %d\n", y, m, d, i;
    if (++d > days[m] + (m == 2 && y % 4 == 0 && (y % 100 != 0 || y % 400 == 0))) {
      d = 1;
      if (++m > 12) { m = 1; ++y }
    }
  }
}' >"$work/days-2m.txt"
awk 'BEGIN { for (i = 0; i < 2000000; i++) print "????-??-?? echo x" }' >"$work/daily-2m.txt"

# The peak resident set size (VmHWM as the process exits, see bench/peak_rss.c) on a big file
# that korvidel-check reads through and keeps nothing of, against an empty file; then on two
# million date lines, all of which it keeps for the preview.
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

# pair A B: the median wall-clock seconds of A and of B. They run in alternating rounds, so that
# a burst of load from elsewhere on the machine falls on both; their output goes through a pipe.
pair() {
  local list=() i
  for ((i = 0; i < 3; i++)); do list+=("$1" "$2"); done
  hyperfine -N -i --style none --output pipe --warmup 1 --runs 2 --export-csv "$work/times.csv" \
    "${list[@]}" >/dev/null 2>"$work/hyperfine.err" || { cat "$work/hyperfine.err" >&2; return 1; }
  awk -F, '
    function median(v, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) {
        t = v[j]; v[j] = v[j - 1]; v[j - 1] = t
      }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    NR > 1 { if (NR % 2 == 0) a[++na] = $4; else b[++nb] = $4 }
    END { print median(a, na), median(b, nb) }' "$work/times.csv"
}

plain="$check --date 2026-12-25"
read -r mixed_next mixed_plain < <(pair "$plain --next 10000 $work/mixed-2m.txt" \
  "$plain $work/mixed-2m.txt")
read -r days_next days_plain < <(pair "$plain --next 10000 $work/days-2m.txt" \
  "$plain $work/days-2m.txt")
read -r daily_next daily_plain < <(pair "$plain --next 10 $work/daily-2m.txt" \
  "$plain $work/daily-2m.txt")
echo
awk -v mn="$mixed_next" -v mp="$mixed_plain" -v dn="$days_next" -v dp="$days_plain" \
  -v wn="$daily_next" -v wp="$daily_plain" '
  function s(t) { return sprintf("%.2f s", t) }
  function row(what, a, b, target) {
    printf "| %-38s | %8s | %8s | %5.2f | %-30s |\n", what, s(a), s(b), a / b, target
  }
  BEGIN {
    printf "| %-38s | %8s | %8s | %5s | %-30s |\n", "2,000,000 lines: --next / plain", "--next",
      "plain", "ratio", "target"
    printf "|%s|%s:|%s:|%s:|%s|\n", "----------------------------------------", "----------",
      "----------", "------", "--------------------------------"
    row("--next 10000, mixed-2m", mn, mp, "<= 5.00")
    row("--next 10000, days-2m", dn, dp, "<= 5.00")
    row("--next 10, daily-2m", wn, wp, "<= 10.00 (each date lists all)")
  }'
