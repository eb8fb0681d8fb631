#!/usr/bin/env bash
# Writes the command files korvidel-check is measured on into DIR, each name given:
#
#   bash bench/check-files.sh DIR mixed mixed-2m days-2m daily-2m comments past-1g daily-1g future-1g
#   bash bench/check-files.sh DIR never-1m later-1m past-1m
#
# mixed holds 10,000 lines: comments, empty lines, and yearly, monthly and one-day patterns,
# some that never match. mixed-2m, days-2m and daily-2m hold two million lines each. mixed-2m
# has the kinds of lines of mixed, but as a file grows long its bulk is single days: one line in
# a hundred has a pattern, and the dated lines besides name days spread over a century. days-2m
# names another day on each line. daily-2m runs every line on every date, so that each date of
# --next lists all of them. comments is about 150 MB of comments and empty lines, of which
# korvidel-check keeps nothing. past-1g, daily-1g and future-1g are 1 GB (10^9 bytes) each, for
# the memory bounds: past-1g holds dated lines of 1990 to 2019, each a warning; daily-1g is
# `????-??-?? echo x` over and over, all of it listed every day; future-1g names single days of
# 2027 to 2126, with a command of its own on each line. never-1m, later-1m and past-1m hold a
# million lines of 13 bytes each, the same size: never-1m date patterns that match no date
# (????-02-30, ????-04-31, ???1-02-29, ?100-02-29), later-1m single days of 9000 to 9099 (no
# finding, never due in a catch-up), past-1m single days of 2000 to 2015 (a warning each, and
# before the days a catch-up of 3660 days covers, but sharing their first two digits, so that
# the reader cannot pass over them as it does over later-1m's).
set -euo pipefail
dir=$1
shift

for name in "$@"; do
  case $name in
    mixed | mixed-2m)
      # In mixed every dated line is a pattern, in mixed-2m one line in a hundred.
      lines=10000 seed=1 patterns_below=1
      [ "$name" = mixed ] || lines=2000000 seed=3 patterns_below=0.16
      awk -v lines="$lines" -v seed="$seed" -v patterns_below="$patterns_below" 'BEGIN {
        split("???? 2026 202? 19?? 2030 20?5", y, " ");
        split("?? 01 12 02 ?2 13", m, " ");
        split("?? 01 29 31 30 2?", d, " ");
        srand(seed);
        for (i = 0; i < lines; i++) {
          r = rand();
          if (r < 0.1) printf "; comment %d\r\n", i;
          else if (r < 0.15) printf "\r\n";
          else if (r < patterns_below) printf "%s-%s-%s echo line %d\r\n",
                                         y[int(rand() * 6) + 1], m[int(rand() * 6) + 1],
                                         d[int(rand() * 6) + 1], i;
          else printf "%04d-%02d-%02d echo line %d\r\n", 2027 + int(rand() * 100),
                 1 + int(rand() * 12), 1 + int(rand() * 28), i;
        }
      }' >"$dir/$name.txt"
      ;;
    days-2m)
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
      }' >"$dir/$name.txt"
      ;;
    daily-2m)
      awk 'BEGIN { for (i = 0; i < 2000000; i++) print "????-??-?? echo x" }' >"$dir/$name.txt"
      ;;
    never-1m)
      awk 'BEGIN { split("????-02-30 ????-04-31 ???1-02-29 ?100-02-29", p, " ");
        for (i = 0; i < 1000000; i++) print p[i % 4 + 1] " x" }' >"$dir/$name.txt"
      ;;
    later-1m | past-1m)
      first=9000 years=100
      [ "$name" = later-1m ] || first=2000 years=16
      awk -v first="$first" -v years="$years" 'BEGIN { for (i = 0; i < 1000000; i++)
        printf "%04d-%02d-%02d x\n", first + i % years, 1 + i % 12, 1 + i % 28 }' >"$dir/$name.txt"
      ;;
    comments)
      perl -e '
        my ($path, $target) = @ARGV;
        my $block = "";
        for my $i (1 .. 4096) {
          $block .= $i % 3 ? "; comment $i: copy c:\\data d:\\backup /s /y, then rotate the logs\r\n"
                           : "\r\n";
        }
        open(my $f, ">:raw", $path) or die "$path: $!";
        for (my $size = 0; $size < $target; $size += length $block) { print $f $block; }
        close $f or die "$path: $!";
      ' "$dir/$name.txt" 150000000
      ;;
    past-1g | daily-1g | future-1g)
      perl -e '
        my ($path, $kind, $target) = @ARGV;
        open(my $f, ">:raw", $path) or die "$path: $!";
        my ($size, $i, $block) = (0, 0, "");
        while ($size < $target) {
          for (1 .. 4096) {
            my $line = $kind eq "daily-1g" ? "????-??-?? echo x\n"
              : sprintf("%04d-%02d-%02d echo line %d\n",
                        ($kind eq "past-1g" ? 1990 + $i % 30 : 2027 + $i % 100),
                        1 + $i % 12, 1 + $i % 28, $i);
            ++$i;
            last if $size + length($block) + length($line) > $target;
            $block .= $line;
          }
          last if $block eq "";
          print $f $block;
          $size += length $block;
          $block = "";
        }
        close $f or die "$path: $!";
      ' "$dir/$name.txt" "$name" 1000000000
      ;;
    *)
      echo "no file '$name'" >&2
      exit 2
      ;;
  esac
done
