#!/usr/bin/env bash
# korvidel-check's memory bounds on 1 GB files, one row "what|peak KiB|bound KiB" each on
# standard output, for bench/run's table (bench/run builds the binaries and calls this):
#
#   bash bench/check-memory.sh CHECK PEAK_RSS DIR
#
# The plain check must stay under 16 MiB whatever the lines hold: past-1g, whose every line is a
# warning, and daily-1g, whose every line is in today's list (and in --since's, in JSON). --next and --month must stay
# within 1.5 x the bytes of the command texts they keep plus 16 MiB: the command texts of the
# lines they can still list, counted here with awk from the generated files (a single blank
# stands between date and command in them). The peak is the median of three runs of peak_rss,
# with address space randomisation off. One file at a time lies in DIR; today's list of daily-1g
# goes to a temporary file of about 1.4 GB that tmpfile(3) makes in /tmp.
set -euo pipefail
check=$1
peak_rss=$2
dir=$3
here=$(dirname "$0")

peak() {
  local i
  for ((i = 0; i < 3; i++)); do setarch -R "$peak_rss" "$check" "$@" 2>&1 >/dev/null; done |
    sort -n | sed -n 2p
}
# The bytes of the command texts of the lines of FILE that match the awk pattern.
kept_kib() { awk "$1"' { n += length($0) - 11 } END { printf "%d\n", n / 1024 }' "$2"; }
row() { echo "$1|$2|$3"; }
bound() { echo $(($1 * 3 / 2 + 16384)); }

bash "$here/check-files.sh" "$dir" past-1g
row "check peak RSS, past-1g (all warnings)" "$(peak --date 2026-12-25 "$dir/past-1g.txt")" 16384
rm -f "$dir/past-1g.txt"

bash "$here/check-files.sh" "$dir" daily-1g
row "check peak RSS, daily-1g (all today)" "$(peak --date 2026-12-25 "$dir/daily-1g.txt")" 16384
kept=$(kept_kib 1 "$dir/daily-1g.txt")
row "check --next 2 peak RSS, daily-1g" "$(peak --date 2026-12-25 --next 2 "$dir/daily-1g.txt")" \
  "$(bound "$kept")"
# The lines of --since wait for the findings as today's list does, in a temporary file.
row "check --since --format=json peak RSS, daily-1g" \
  "$(peak --date 2026-12-25 --since 2026-12-20 --format=json "$dir/daily-1g.txt")" 16384
rm -f "$dir/daily-1g.txt"

bash "$here/check-files.sh" "$dir" future-1g
kept=$(kept_kib 1 "$dir/future-1g.txt")
row "check --next 10 peak RSS, future-1g" \
  "$(peak --date 2026-12-25 --next 10 "$dir/future-1g.txt")" "$(bound "$kept")"
kept=$(kept_kib '/^2030-04-/' "$dir/future-1g.txt")
row "check --month 2030-04 peak RSS, future-1g" \
  "$(peak --date 2026-12-25 --month 2030-04 "$dir/future-1g.txt")" "$(bound "$kept")"
rm -f "$dir/future-1g.txt"
