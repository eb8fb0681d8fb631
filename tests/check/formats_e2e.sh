#!/usr/bin/env bash
# korvidel-check's forms for editors, machines and calendars, read by the programs that use
# them: vim's quickfix jumps to each finding, ajv checks every JSON report against the schema,
# Microsoft's SARIF multitool and the SARIF schema it ships validate every SARIF log, Mozilla's
# ical.js and python-dateutil each expand every calendar's recurrences; what each reads must
# agree with the text form of the same check.
#   bash tests/check/formats_e2e.sh KORVIDEL_CHECK NPM_DIR
# NPM_DIR holds node_modules with ajv, ajv-formats, @microsoft/sarif-multitool and ical.js.
# KORVIDEL_FORMATS_SEED, when set, repeats the random files and ranges of an earlier run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
KORVIDEL_NPM_DIR=$(cd "$2" && pwd)
export KORVIDEL_NPM_DIR
schema=$here/../../doc/korvidel-check.schema.json
multitool=$KORVIDEL_NPM_DIR/node_modules/.bin/sarif-multitool
sarif_schema=$KORVIDEL_NPM_DIR/node_modules/@microsoft/sarif-multitool-linux/sarif-2.1.0.json
[ -f "$sarif_schema" ] || {
  echo "formats_e2e: no SARIF schema at $sarif_schema" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

passed=0
failed=0
pass() {
  passed=$((passed + 1))
  echo "ok: $1"
}
fault() {
  failed=$((failed + 1))
  echo "FAILED: $1" >&2
}

# Runs korvidel-check and keeps its output in $1; the status must be $2.
run() {
  local into=$1 status=$2
  shift 2
  local got=0
  "$check" "$@" >"$into" || got=$?
  if [ "$got" -ne "$status" ]; then
    fault "korvidel-check $* ended with $got, not $status"
    return 1
  fi
}

# sarif_agrees NAME STATUS FILE [OPTION...]: korvidel-check --format=sarif on FILE ends with
# STATUS, and the multitool, the schema and the finding lines of findings.carried take its log.
sarif_agrees() {
  local name=$1 status=$2 file=$3
  shift 3
  if run report.sarif "$status" --format=sarif "$@" "$file" &&
    "$multitool" validate report.sarif -o validation.sarif --log ForceOverwrite >multitool.out 2>&1 &&
    node "$here/formats_e2e.mjs" sarif "$sarif_schema" report.sarif validation.sarif findings.carried "$file"; then
    pass "sarif: $name"
  else
    cat multitool.out >&2 || true
    fault "sarif: $name"
  fi
}

# The lines of the text form that the machine formats carry too: the findings of file $2, the
# headings and entries of the days, the closing note of --next; not the calendar of --month.
carried() {
  awk -v prefix="$2:" 'index($0, prefix) == 1 ||
    /^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [A-Z][a-z]+day$/ || /^  line [0-9]/ ||
    /^  nothing to execute$/ || /^no further date with commands/' "$1"
}

# --- The text form's columns, as vim's quickfix reads them with its default errorformat.
printf '2026/12/25 echo slash\n 2026-12-25 echo x\n2026-12-25\techo tab\n2026-1x-25 echo\n'"\
"'2026-12-25 echo a\0b\n2026-12-\xc3\xbc5 echo\necho hello\n' >quickfix.txt
if run errors.txt 1 --date 2026-12-25 quickfix.txt; then
  # Each valid entry, jumped to, as FILE:LINE:COLUMN of the cursor; the 'ü' before line 6's
  # column and the tab of line 3 count as the bytes they are.
  vim -es -N -u NONE -i NONE -c 'cgetfile errors.txt' -c 'let out = []' \
    -c 'let n = 0' \
    -c 'for e in getqflist() | let n += 1 | if e.valid | exe "cc " . n | call add(out, bufname("%") . ":" . line(".") . ":" . col(".")) | endif | endfor' \
    -c 'call writefile(out, "positions.txt")' -c 'qa!' </dev/null >/dev/null 2>&1 || true
  expected='quickfix.txt:1:5
quickfix.txt:2:1
quickfix.txt:3:11
quickfix.txt:4:7
quickfix.txt:5:18
quickfix.txt:6:9
quickfix.txt:7:1'
  if [ -f positions.txt ] && [ "$(cat positions.txt)" = "$expected" ]; then
    pass "vim's quickfix jumps to each finding's line and column"
  else
    fault "vim's quickfix jumped to: $(cat positions.txt 2>/dev/null || echo nothing)"
  fi
fi

# --- Files and the option sets that each format is tried with.
# A long line of two-byte characters, which an iCalendar line folds between characters.
wide=$(printf 'echo'; for _ in $(seq 60); do printf '\xc3\xbc'; done)
printf '; the year\n????-12-2? echo "quoted" \\ back \xc3\xbc, a; b\n????-12-25 echo christmas\n'"\
"'2026-12-24 echo past\n2026-12-25\techo tab\n????-02-30 echo never\n2026-12-25\n'"\
"'????-12-26 %s\n' "$wide" >mixed.txt
printf '2026-12-25 echo once\n2026-12-26 echo twice\n' >few.txt
{
  printf '2026-12-25 echo '
  head -c 300 /dev/zero | tr '\0' x
  printf '\n????-??-?? echo every day\n'
} >long.txt
printf '2026-12-25 echo clean\n' >clean.txt
files=(mixed.txt few.txt long.txt clean.txt quickfix.txt)
option_sets=(
  "--date 2026-12-25"
  "--date 2026-12-26 --strict"
  "--date 2026-12-20 --next 4"
  "--date 2026-12-25 --next 3"
  "--date 2026-12-01 --month 2026-12"
  "--date 2026-12-01 --next 2 --month 2027-01"
)

for file in "${files[@]}"; do
  for options in "${option_sets[@]}"; do
    read -r -a opts <<<"$options"
    status=0
    "$check" "${opts[@]}" "$file" >text.out || status=$?
    carried text.out "$file" >text.carried
    name="$file $options"
    if run report.json "$status" --format=json "${opts[@]}" "$file" &&
      node "$here/formats_e2e.mjs" json "$schema" report.json text.carried; then
      pass "json: $name"
    else
      fault "json: $name"
    fi
    case $options in
      *--next*--month*) ;;
      *--next* | *--month*)
        # The days alone, without the weekday, which an event does not name.
        carried text.out "$file" | grep -v "^$file:\|^  nothing to execute\|^no further" |
          sed -E 's/^([0-9]{4}-[0-9]{2}-[0-9]{2}) [A-Z][a-z]+day$/\1/' >days.carried || true
        ics_status=0
        "$check" --format=ics "${opts[@]}" "$file" >report.ics 2>findings.err || ics_status=$?
        if [ "$ics_status" -eq "$status" ]; then
          if carried <(cat findings.err) "$file" | cmp -s - <(grep "^$file:" text.out) &&
            node "$here/formats_e2e.mjs" ics report.ics days.carried >/dev/null &&
            python3 "$here/formats_e2e.py" days report.ics days.carried; then
            pass "ics: $name"
          else
            fault "ics: $name"
          fi
        else
          fault "ics: $name ended with a status other than $status"
        fi
        ;;
    esac
    case $options in *--next* | *--month*) continue ;; esac
    grep -v '^[0-9]\|^  \|^no further\|^$' text.out >findings.carried || true
    sarif_agrees "$name" "$status" "$file" "${opts[@]}"
  done
done

# --- --since: the check's findings, then what korvidel-catchup would run. JSON carries the
# text form of --since whole; the calendar an event on each day a line is due, which ical.js
# reads back into the text form's lines with their due days. Spans with and without a cap,
# across the year, already run, and a last run after today.
since_sets=(
  "--date 2026-12-26 --since 2026-12-20"
  "--date 2026-12-26 --since 2026-12-20 --days 3"
  "--date 2027-01-02 --since 2026-12-23 --days 31"
  "--date 2026-12-25 --since 2026-12-25"
  "--date 2026-12-25 --since 2027-01-01"
)
for file in "${files[@]}"; do
  for options in "${since_sets[@]}"; do
    read -r -a opts <<<"$options"
    name="$file $options"
    # The findings and the status are the plain check's on the same date.
    status=0
    "$check" "${opts[0]}" "${opts[1]}" "$file" >plain.out || status=$?
    grep "^$file:" plain.out >findings.carried || true
    if ! run since.out 0 "${opts[@]}" "$file"; then continue; fi
    cat findings.carried since.out >since.carried
    if run report.json "$status" --format=json "${opts[@]}" "$file" &&
      node "$here/formats_e2e.mjs" json "$schema" report.json since.carried; then
      pass "json: $name"
    else
      fault "json: $name"
    fi
    grep '^  line ' since.out >since.lines || true
    ics_status=0
    "$check" --format=ics "${opts[@]}" "$file" >report.ics 2>findings.err || ics_status=$?
    if [ "$ics_status" -eq "$status" ] && cmp -s findings.err findings.carried &&
      node "$here/formats_e2e.mjs" ics-since report.ics since.lines &&
      python3 "$here/formats_e2e.py" since report.ics since.lines; then
      pass "ics: $name"
    else
      fault "ics: $name (status $ics_status)"
    fi
  done
done

# The catch-up of a whole month and --month for it give each line the same UID, so that a
# calendar that imports one after the other updates the events.
uids() { grep -o '^UID:[^@]*' "$1" | sort; }
if "$check" --format=ics --date 2026-12-31 --since 2026-11-30 mixed.txt >since.ics 2>/dev/null;
  "$check" --format=ics --date 2026-12-31 --month 2026-12 mixed.txt >month.ics 2>/dev/null;
  [ "$(uids since.ics)" = "$(uids month.ics)" ] && grep -q '^UID:line-2-0-' since.ics; then
  pass "ics: --since a month before gives the UIDs of --month"
else
  fault "ics: --since and --month differ in their UIDs"
fi

# --- Bytes that are no UTF-8, control bytes and a file name that a URI must encode.
printf '2026-12-25 echo \xff\xfe \x01 "\\"\n2026-1\xe9-25 echo x\n' >'odd name %.txt'
if run report.json 1 --format=json --date 2026-12-25 'odd name %.txt' &&
  node "$here/formats_e2e.mjs" json "$schema" report.json /dev/null 2>/dev/null; then
  fault "the odd bytes should differ from the text form, which passes them as they are"
elif node -e '
    const r = JSON.parse(require("fs").readFileSync("report.json", "utf8"));
    const c = r.previews[0].days[0].commands[0].command;
    if (c !== "echo \\xff\\xfe \\x01 \"\\\\\"") throw new Error(JSON.stringify(c));
    if (r.findings[1].message.indexOf("\\xe9") < 0) throw new Error(r.findings[1].message);
    if (r.file !== "odd name %.txt") throw new Error(r.file);' &&
  node "$here/formats_e2e.mjs" json "$schema" report.json <(
    printf 'odd name %%.txt:1: warning: %s\n' 'the command holds a control character (\x01) that a terminal may hide or act on: what it shows is not what runs'
    printf "odd name %%.txt:2:7: error: date '2026-1\\\\xe9-25' never matches: '\\\\xe9' in the month is neither a digit nor '?'\n"
    printf '2026-12-25 Friday\n  line 1: echo \\xff\\xfe \\x01 "\\\\"\n'); then
  pass "json: bytes that are no UTF-8 as \\xNN, control bytes and backslashes escaped"
else
  fault "json: bytes that are no UTF-8"
fi
if run report.sarif 1 --format=sarif --date 2026-12-25 'odd name %.txt' &&
  grep -q '"uri":"odd%20name%20%25.txt"' report.sarif &&
  "$multitool" validate report.sarif -o validation.sarif --log ForceOverwrite >multitool.out 2>&1 &&
  node "$here/formats_e2e.mjs" sarif "$sarif_schema" report.sarif validation.sarif <(grep -v '^[0-9]\|^  \|^$' <("$check" --date 2026-12-25 'odd name %.txt' | sed 's/\xe9/\\xe9/g')) 'odd name %.txt'; then
  pass "sarif: a file name as a URI, and bytes that are no UTF-8"
else
  cat multitool.out >&2 || true
  fault "sarif: a file name as a URI"
fi

# --- A calendar that imports the file again updates its events: each line keeps its UID from
# one range to another and under every spelling of the file's path, a symbolic link's too.
mkdir -p sub && ln -sf ../mixed.txt sub/link.txt
"$check" --format=ics --date 2026-12-20 --next 7 mixed.txt >first.ics 2>/dev/null || true
"$check" --format=ics --date 2026-12-01 --month 2026-12 mixed.txt >second.ics 2>/dev/null || true
spellings_agree=yes
for name in ./mixed.txt "$PWD/mixed.txt" "/$PWD/mixed.txt" "$PWD/sub/../mixed.txt" sub/link.txt; do
  "$check" --format=ics --date 2026-12-20 --next 7 "$name" >again.ics 2>/dev/null || true
  [ "$(uids again.ics)" = "$(uids first.ics)" ] || spellings_agree="no, not $name"
done
if [ "$(uids first.ics)" = "$(uids second.ics)" ] && grep -q '^UID:line-2-0-' first.ics &&
  [ "$spellings_agree" = yes ]; then
  pass "ics: each line keeps its UID in another range and under every spelling of the path"
else
  fault "ics: UIDs from one export to the next: $spellings_agree"
fi

# --- Two readers, ical.js and python-dateutil, expand the recurrences of random files over
# random ranges, across year ends, leap days and year patterns of several progressions; the
# days must be those of --next, --month and --since, day for day. Without a range, each line
# recurs from the date of the check on: its days are those of --next and of a later --month.
seed=${KORVIDEL_FORMATS_SEED:-$(date +%s)}
echo "formats: random files and ranges of seed $seed (KORVIDEL_FORMATS_SEED repeats them)"
RANDOM=$seed
patterns=('20?6-??-01' '?0?0-02-29' '19?3-12-3?' '????-02-29' '????-12-31' '????-01-01'
  '????-??-??' '20??-1?-?5' '??0?-0?-?1' '2027-01-0?' '?9?9-?1-??' '2?2?-02-2?' '?0??-12-31'
  '1999-12-31' '2000-02-29' '2100-02-29')
dates=(2026-12-25 2026-12-31 2027-12-30 2028-02-27 2028-02-29 2099-12-30 2100-02-27 2000-02-28
  1999-12-30 1985-12-30 1993-02-27 2096-02-28)
random_digit() { printf '%s' "${1:RANDOM % ${#1}:1}"; }
random_pattern() {
  if [ $((RANDOM % 3)) -gt 0 ]; then
    printf '%s' "${patterns[RANDOM % ${#patterns[@]}]}"
    return
  fi
  local p='' i
  for i in 0 1 2 3 5 6 8 9; do
    case $i in
      5) d=$(random_digit 01) ;;
      8) d=$(random_digit 0123) ;;
      0) d=$(random_digit 12) ;;
      *) d=$(random_digit 0123456789) ;;
    esac
    [ $((RANDOM % 2)) -eq 0 ] && d='?'
    p+=$d
    case $i in 3 | 6) p+='-' ;; esac
  done
  printf '%s' "$p"
}
# The days of a text listing, without the weekdays, as the readers write them.
days_of() {
  carried "$1" "$2" | grep -v "^$2:\|^  nothing to execute\|^no further" |
    sed -E 's/^([0-9]{4}-[0-9]{2}-[0-9]{2}) [A-Z][a-z]+day$/\1/' || true
}
# Both readers of calendar $1 against listing $2, over the window $3 to $4 when given.
two_readers() {
  node "$here/formats_e2e.mjs" ics "$1" "$2" "${@:3}" >/dev/null &&
    python3 "$here/formats_e2e.py" days "$1" "$2" "${@:3}"
}
for case_number in $(seq 24); do
  file=random$case_number.txt
  : >"$file"
  for line in $(seq $((2 + RANDOM % 6))); do
    extra=''
    [ $((RANDOM % 4)) -eq 0 ] && extra=$', a;b \\ \xc3\xbc'
    printf '%s echo case %s line %s%s\n' "$(random_pattern)" "$case_number" "$line" "$extra" >>"$file"
  done
  today=${dates[RANDOM % ${#dates[@]}]}
  month=$(date -u -d "$today +$((RANDOM % 14 - 2)) month" +%Y-%m)
  next=$((1 + RANDOM % 30))
  name="$file $(tr '\n' '|' <"$file") from $today"
  case $((case_number % 4)) in
    0)
      days_of <("$check" --date "$today" --next "$next" "$file") "$file" >expected.days
      "$check" --format=ics --date "$today" --next "$next" "$file" >random.ics 2>/dev/null || true
      if two_readers random.ics expected.days; then pass "two readers: --next $next of $name"; else fault "two readers: --next $next of $name"; fi
      ;;
    1)
      days_of <("$check" --date "$today" --month "$month" "$file") "$file" >expected.days
      "$check" --format=ics --date "$today" --month "$month" "$file" >random.ics 2>/dev/null || true
      if two_readers random.ics expected.days; then pass "two readers: --month $month of $name"; else fault "two readers: --month $month of $name"; fi
      ;;
    2)
      since=$(date -u -d "$today -$((RANDOM % 400)) day" +%F)
      cap=$((1 + (RANDOM * 7) % 3660))
      "$check" --date "$today" --since "$since" --days "$cap" "$file" | grep '^  line ' >expected.lines || true
      "$check" --format=ics --date "$today" --since "$since" --days "$cap" "$file" >random.ics 2>/dev/null || true
      if node "$here/formats_e2e.mjs" ics-since random.ics expected.lines &&
        python3 "$here/formats_e2e.py" since random.ics expected.lines; then
        pass "two readers: --since $since --days $cap of $name"
      else
        fault "two readers: --since $since --days $cap of $name"
      fi
      ;;
    3)
      "$check" --format=ics --date "$today" "$file" >random.ics 2>/dev/null || true
      "$check" --date "$today" --next "$next" "$file" >next.out || true
      days_of next.out "$file" >expected.days
      upto=$(grep -E '^[0-9]{4}-' expected.days | tail -n 1 || true)
      grep -q '^no further' next.out && upto=9999-12-31
      later=$(date -u -d "$today +$((1 + RANDOM % 14)) month" +%Y-%m)
      later_end=$(date -u -d "$later-01 +1 month -1 day" +%F)
      days_of <("$check" --date "$today" --month "$later" "$file") "$file" >later.days
      if two_readers random.ics expected.days "$today" "${upto:-$today}" &&
        two_readers random.ics later.days "$later-01" "$later_end"; then
        pass "two readers: no range, as --next $next and --month $later of $name"
      else
        fault "two readers: no range, as --next $next and --month $later of $name"
      fi
      ;;
  esac
done

# --- SARIF under every kind of name: relative, absolute, "//"-led, through "..", and with
# characters a URI must encode; the multitool, the schema and the finding lines agree.
odd_dir=$'d\xc3\xa9j\xc3\xa0 vu'
mkdir -p "$odd_dir" names
printf '2026-12-25 echo \xc3\xbc\xf0\x9f\x98\x80 \0x\n2026/12/25 echo\n2026-12-25\techo tab\n' >names/f.txt
cp names/f.txt "$odd_dir/#1 a:b?.txt"
for name in names/f.txt ./names/f.txt names/../names/f.txt "$PWD/names/f.txt" "/$PWD/names/f.txt" "//$PWD/names/../names/f.txt" \
  "$odd_dir/#1 a:b?.txt" "$PWD/$odd_dir/#1 a:b?.txt"; do
  grep -v '^[0-9]\|^  \|^$' <("$check" --date 2026-12-25 "$name") >findings.carried || true
  sarif_agrees "the file named $name" 1 "$name" --date 2026-12-25
done

# --- Usage errors.
for bad in "--format=xml" "--format=sarif --next 2" "--format=sarif --month 2026-12" \
  "--format=sarif --since 2026-12-20" "--format=ics --since 2026-12-20 --next 2" \
  "--format=json --format=text" "--format=ics --next 2 --month 2026-12"; do
  read -r -a opts <<<"$bad"
  status=0
  "$check" "${opts[@]}" clean.txt >/dev/null 2>usage.err || status=$?
  if [ "$status" -eq 2 ] && grep -q '^korvidel-check: ' usage.err; then
    pass "usage error: $bad"
  else
    fault "usage error: $bad ended with $status"
  fi
done

echo "formats: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
