#!/usr/bin/env bash
# Runs korvidel.exe, korvidel-check.exe and korvidel-catchup.exe under Wine on command files built from today's date
# and compares their whole standard output and standard error, CR LF line ends included, and
# their exit status. Only what differs by platform is here; the line rules and the wording of
# korvidel-check are tested on Linux. korvidel's fixed texts are those of tests/golden/korvidel/,
# which the Linux tests read too; VERSION is the project's, which the banner names.
#   bash tests/windows/e2e.sh KORVIDEL_EXE CHECK_EXE CTRL_C_SHELL_EXE VT_CONSOLE_EXE VERSION \
#     CATCHUP_EXE
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ $# -ne 6 ] || [ -z "$5" ]; then
  fail "usage: $0 KORVIDEL_EXE CHECK_EXE CTRL_C_SHELL_EXE VT_CONSOLE_EXE VERSION CATCHUP_EXE"
fi
exe=$(realpath "$1")
check_exe=$(realpath "$2")
ctrl_c_shell=$(realpath "$3")
vt_console=$(realpath "$4")
version=$5
catchup_exe=$(realpath "$6")
golden_dir=$(dirname "$(realpath "$0")")/../golden/korvidel

# Self-contained: nothing to ship beside the programs but what every Windows has.
for program in "$exe" "$check_exe" "$catchup_exe"; do
  imports=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
  [ -n "$imports" ] || fail "no imports found in $program"
  for dll in $imports; do
    case "${dll,,}" in
      kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll) ;;
      *) fail "$program needs $dll, which Windows does not ship" ;;
    esac
  done
  echo "imports of ${program##*/}: ${imports//$'\n'/ }"
done

# shellcheck source=tests/windows/wine.sh
. "$(dirname "$(realpath "$0")")/wine.sh"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/korvidel-wine-XXXXXX")
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# A fresh prefix with nothing to download and no window to open. The date that the test reads
# and the date that the C runtime reads agree through TZ.
export WINEPREFIX="$tmp/prefix" HOME="$tmp/home" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
export TZ=UTC0 LC_ALL=C
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$WINEPREFIX"
# One server for the whole table saves a start for every run.
"$wineserver" -p || fail "cannot start wineserver"
if ! timeout 300 "$wine" wineboot --init >"$tmp/wineboot.log" 2>&1; then
  cat "$tmp/wineboot.log" >&2
  fail "cannot create a Wine prefix"
fi

work="$tmp/work"
mkdir -p "$work/folder"
cp "$exe" "$work/korvidel.exe"
cp "$check_exe" "$work/korvidel-check.exe"
cp "$catchup_exe" "$work/korvidel-catchup.exe"
cp "$ctrl_c_shell" "$work/ctrl_c_shell.exe"
cp "$vt_console" "$work/vt_console.exe"
# Windows' name of the work folder: drive Z: is the Linux root.
work_windows="Z:${work//\//\\}"

# korvidel's fixed texts.
banner='' nothing='' closing='' usage_text='' open_failed='' command_failed='' read_failed=''
# golden VARIABLE NAME: the text NAME of the golden directory, byte for byte (a command
# substitution would drop its closing line feeds).
golden() {
  [ -s "$golden_dir/$2" ] || fail "cannot read the golden text $golden_dir/$2"
  IFS= read -r -d '' "$1" <"$golden_dir/$2" || true
}
golden banner banner.txt
banner=${banner//@PROJECT_VERSION@/$version}
golden nothing nothing.txt
golden closing closing.txt
golden usage_text usage.txt
usage=$'\n\n'$usage_text
golden open_failed open-failed.txt
open_failed=$'\n\n'$open_failed$usage_text
golden command_failed command-failed.txt
command_failed=$'\n\n'$command_failed$usage_text
golden read_failed read-failed.txt
read_failed=$'\n\n'$read_failed$usage_text
# A console program ended by Ctrl-C exits with STATUS_CONTROL_C_EXIT; Linux sees its low byte.
ctrl_c_status=$((0xC000013A & 0xFF))

failures=0

# begin NAME [COMMAND_FILE]: a new case; the file (printf %b escapes) becomes commands.txt and
# the expected output starts with the banner and today's date, the expected standard error
# empty.
begin() {
  name=$1
  expected=$banner$'\nCurrent Date: '$key$'\n'
  expected_err=
  [ $# -lt 2 ] || printf '%b' "$2" >"$work/commands.txt"
}
say() { expected+=$1; }
announce() { expected+=$'\nExecuting \''$1$'\'\n\n'; }
# complain TEXT: a line that korvidel writes to standard error.
complain() { expected_err+="korvidel: $1"$'\n'; }
# complain_line LINE COMMAND WHAT: the same for a command of commands.txt.
complain_line() { complain "commands.txt:$1: '$2' $3"; }

show() { sed -n 'l 0' "$1" | sed 's/^/    /'; }

compare() {
  local want_status=$1 status=$2
  printf '%s' "$expected" | sed 's/$/\r/' >"$tmp/expected"
  printf '%s' "$expected_err" | sed 's/$/\r/' >"$tmp/expected_err"
  if cmp -s "$tmp/expected" "$tmp/out" && cmp -s "$tmp/expected_err" "$tmp/err" &&
    [ "$status" -eq "$want_status" ]; then
    echo "ok: $name"
    return
  fi
  failures=$((failures + 1))
  echo "FAIL: $name: status $status, expected $want_status"
  printf '%s\n' '  expected output (\r is a carriage return, $ a line feed):'
  show "$tmp/expected"
  echo "  actual output:"
  show "$tmp/out"
  echo "  expected standard error:"
  show "$tmp/expected_err"
  echo "  actual standard error:"
  show "$tmp/err"
}

# check STATUS PROGRAM [ARGS...]: runs a Windows program in the work folder. A program that
# hangs is stopped; its status (124) then tells.
check() {
  local want=$1 status=0
  shift
  (cd "$work" && timeout 60 "$wine" "$@") </dev/null >"$tmp/out" 2>"$tmp/err" || status=$?
  compare "$want" "$status"
}

# check_on_console STATUS PROGRAM [ARGS...]: the same on a terminal, so that the program has a
# console that Ctrl-C can be pressed on; its output still goes to a file.
check_on_console() {
  local want=$1 status=0 command
  shift
  command="cd $(printf '%q' "$work") && $(printf '%q ' "$wine" "$@")"
  command+=" >$(printf '%q' "$tmp/out") 2>$(printf '%q' "$tmp/err")"
  timeout 60 script -qec "$command" /dev/null </dev/null >"$tmp/console.log" 2>&1 || status=$?
  compare "$want" "$status"
}

# check_drawn STATUS PROGRAM [ARGS...]: runs a program with its standard output on a console,
# which Wine draws on a terminal in escape sequences of its own; of these, the ones that hide
# and show the cursor are dropped, a cursor step over an erased cell becomes a blank, and what
# the program asked for stays. The carriage returns at line ends are not compared: the terminal
# adds its own.
check_drawn() {
  local want=$1 status=0 command
  shift
  command="cd $(printf '%q' "$work") && $(printf '%q ' "$wine" "$@")"
  timeout 60 script -qec "$command" /dev/null </dev/null >"$tmp/console.log" 2>&1 || status=$?
  sed -e 's/\x1b\[?25[lh]//g' -e 's/\x1b\[K\x1b\[1C/ /g' -e 's/\r*$//' "$tmp/console.log" |
    sed 's/$/\r/' >"$tmp/out"
  : >"$tmp/err"
  compare "$want" "$status"
}

# with_comspec INTERPRETER CHECK...: runs a check with the user's COMSPEC set. Wine sets COMSPEC
# from the registry, over any value of the Linux environment.
with_comspec() {
  local interpreter=$1
  shift
  "$wine" reg add 'HKCU\Environment' /v ComSpec /t REG_SZ /d "$interpreter" /f >/dev/null 2>&1 ||
    fail "cannot set COMSPEC"
  "$@"
  "$wine" reg delete 'HKCU\Environment' /v ComSpec /f >/dev/null 2>&1 || fail "cannot reset COMSPEC"
}

# begin_check NAME [COMMAND_FILE]: a case of korvidel-check, which writes nothing but what it
# finds and shows.
begin_check() {
  begin "$@"
  name="korvidel-check: $1"
  expected=
}
# finding LINE LEVEL TEXT: a line of korvidel-check's findings on commands.txt.
finding() { expected+="commands.txt:$1: $2: $3"$'\n'; }

# korvidel-check.exe reads the file as korvidel.exe does and writes CR LF too. Its findings and
# previews are worded as on Linux; here is what Windows gives it: today's date, the bytes of the
# file, a folder that does not open, and no owners or permission bits to warn about.
check_table() {
  local weekday
  weekday=$(date -d "$key" +%A)

  begin_check "findings, today's commands, a Ctrl-Z read as a byte, no permission bits" \
    "$key echo today\r\n26-12-24 echo short year\r\n????-13-01 echo never\r\n????-??-?? echo every day\x1a\r\n$key echo hidden\r\n"
  # On Linux this file gets a warning that all users can change it.
  chmod 666 "$work/commands.txt"
  finding 2 error "date '26-12-24' never matches: the year has two digits; write YYYY-MM-DD"
  finding 3 error "date '????-13-01' never matches: month '13' is never 01 to 12"
  finding 4 error 'Ctrl-Z ends the file here: korvidel never reads the rest of the file'
  say $'\n'"$key $weekday"$'\n  line 1: echo today\n  line 4: echo every day\n'
  check 1 korvidel-check.exe commands.txt

  local dates="????-12-2? echo late december\r\n????-12-31 echo new year's eve\r\n????-02-29 echo leap day\r\n"
  begin_check "--next from --date on, into the next year" "$dates"
  say $'2026-12-31 Thursday\n  line 2: echo new year\'s eve\n\n'
  say $'2027-12-20 Monday\n  line 1: echo late december\n\n'
  say $'2027-12-21 Tuesday\n  line 1: echo late december\n'
  check 0 korvidel-check.exe --date 2026-12-30 --next 3 commands.txt

  # Not a console with virtual terminal processing: marks, not inverse video.
  begin_check "--month as a calendar with marks, a leap day" "$dates"
  say $'   February 2028\nMo Tu We Th Fr Sa Su\n'
  say $'    1  2  3  4  5  6\n 7  8  9 10 11 12 13\n14 15 16 17 18 19 20\n'
  say $'21 22 23 24 25 26 27\n28 29*\n* commands run on that day\n\n'
  say $'2028-02-29 Tuesday\n  line 3: echo leap day\n'
  check 0 korvidel-check.exe --date=2027-06-01 --month 2028-02 commands.txt

  # A console as Windows opens it, without virtual terminal processing, would show ESC [7m as
  # text; one with it on shows the days in inverse video.
  begin_check "--month on a console: marks" "$dates"
  say $'   February 2028\nMo Tu We Th Fr Sa Su\n'
  say $'    1  2  3  4  5  6\n 7  8  9 10 11 12 13\n14 15 16 17 18 19 20\n'
  say $'21 22 23 24 25 26 27\n28 29*\n* commands run on that day\n\n'
  say $'2028-02-29 Tuesday\n  line 3: echo leap day\n'
  check_drawn 0 korvidel-check.exe --date 2027-06-01 --month 2028-02 commands.txt

  begin_check "--month on a console with virtual terminal processing: inverse video" "$dates"
  say $'   February 2028\nMo Tu We Th Fr Sa Su\n'
  say $'    1  2  3  4  5  6\n 7  8  9 10 11 12 13\n14 15 16 17 18 19 20\n'
  say $'21 22 23 24 25 26 27\n28 \e[7m29\e[m\n\n'
  say $'2028-02-29 Tuesday\n  line 3: echo leap day\n'
  check_drawn 0 vt_console.exe korvidel-check.exe --date 2027-06-01 --month 2028-02 commands.txt

  # Windows refuses to open a folder as a file, and says so as korvidel.exe does.
  begin_check "a folder is no command file"
  expected_err=$'korvidel-check: cannot open \'folder\': Permission denied\n'
  check 2 korvidel-check.exe folder

  # SARIF by Windows' paths: a relative name, with either slash, against the folder of the
  # check; an absolute one, on the current drive or in a drive's current folder, a file URI.
  mkdir -p "$work/sub"
  printf '26-12-24 echo short year\r\n' >"$work/sub/cmds.txt"
  local uri="file:///Z:$work/sub/cmds.txt"
  sarif_uris 'sub\cmds.txt' "file:///Z:$work/" sub/cmds.txt
  sarif_uris sub/cmds.txt "file:///Z:$work/" sub/cmds.txt
  sarif_uris "$work_windows\sub\cmds.txt" "$uri"
  sarif_uris "${work//\//\\}\sub\..\sub\cmds.txt" "$uri"
  sarif_uris 'Z:sub\cmds.txt' "$uri"
}

# sarif_uris FILE URI...: korvidel-check.exe --format=sarif FILE finds the file's short year and
# names these URIs, the file's and its base's, and no others.
sarif_uris() {
  local file=$1 status=0 got want
  shift
  name="korvidel-check: SARIF of $file"
  (cd "$work" && timeout 60 "$wine" korvidel-check.exe --format=sarif "$file") </dev/null \
    >"$tmp/out" 2>"$tmp/err" || status=$?
  got=$(grep -o '"uri":"[^"]*"' "$tmp/out" | sort -u)
  want=$(printf '"uri":"%s"\n' "$@" | sort -u)
  if [ "$status" -eq 1 ] && [ "$got" = "$want" ]; then
    echo "ok: $name"
    return
  fi
  failures=$((failures + 1))
  echo "FAIL: $name: status $status (1 expected), URIs:"
  printf '%s\n' "$got"
  echo "  expected:"
  printf '%s\n' "$want"
}

# expect_state TEXT: the state file of korvidel-catchup holds TEXT (printf %b escapes).
expect_state() {
  if [ "$(od -An -c "$work/last")" != "$(printf '%b' "$1" | od -An -c)" ]; then
    failures=$((failures + 1))
    echo "FAIL: $name: the state file holds:"
    show "$work/last"
  fi
}

# korvidel-catchup.exe: its state file read, replaced by MoveFileEx and locked by LockFileEx
# through the Windows API; the span and the line rules are tested on Linux.
catchup_table() {
  local catchup_banner=$'\n\nKORVIDEL-CATCHUP Version '$version$' - Copyright (C) The KORVIDEL developers\n'
  local three_back two_back yesterday
  three_back=$(date -d "$key -3 days" +%F)
  two_back=$(date -d "$key -2 days" +%F)
  yesterday=$(date -d "$key -1 day" +%F)
  local closing_text=$'\n\nNormal termination.  Thank-you for using KORVIDEL.\n'

  rm -f "$work/last" "$work/last.lock"
  begin "catch-up: no state file, today only, the state written" \
    "????-??-?? echo every day\r\n$two_back echo two days ago\r\n"
  name="korvidel-catchup: ${name#catch-up: }"
  expected=$catchup_banner$'\nCurrent Date: '$key$'\n\nNo earlier run recorded: today only.\n'
  expected+=$'\nExecuting \'echo every day\' (due '$key$')\n\nevery day\n'$closing_text
  check 0 korvidel-catchup.exe last commands.txt
  expect_state "$key\n"

  begin "catch-up: already ran today"
  name="korvidel-catchup: ${name#catch-up: }"
  expected=$catchup_banner$'\nCurrent Date: '$key$'\n\nAlready ran today.\n'
  check 0 korvidel-catchup.exe last commands.txt
  expect_state "$key\n"

  printf '%s\n' "$three_back" >"$work/last"
  begin "catch-up: three days missed, the state replaced"
  name="korvidel-catchup: ${name#catch-up: }"
  expected=$catchup_banner$'\nCurrent Date: '$key$'\n\nLast run: '$three_back'; catching up on 3 days, '
  expected+=$two_back' to '$key$'.\n'
  expected+=$'\nExecuting \'echo every day\' (due on 3 days, '$two_back' to '$key$')\n\nevery day\n'
  expected+=$'\nExecuting \'echo two days ago\' (due '$two_back$')\n\ntwo days ago\n'$closing_text
  check 0 korvidel-catchup.exe last commands.txt
  expect_state "$key\n"

  printf 'yesterday\r\n' >"$work/last"
  begin "catch-up: a state file that holds no date is left as it is"
  name="korvidel-catchup: ${name#catch-up: }"
  expected=$catchup_banner
  expected_err=$'korvidel-catchup: the state file \'last\' holds no date YYYY-MM-DD; nothing was run and the file was left as it is\n'
  check 6 korvidel-catchup.exe last commands.txt
  expect_state 'yesterday\r\n'

  # A second run started while the first holds the lock: by the first's own command, so that
  # nothing depends on timing. The lock's handle is not inherited.
  printf '%s\n' "$yesterday" >"$work/last"
  begin "catch-up: a second run while the first holds the lock ends at once" \
    "????-??-?? korvidel-catchup.exe last commands.txt\r\n"
  name="korvidel-catchup: ${name#catch-up: }"
  expected=$catchup_banner$'\nCurrent Date: '$key$'\n\nLast run: '$yesterday'; catching up '$key$'.\n'
  expected+=$'\nExecuting \'korvidel-catchup.exe last commands.txt\' (due '$key$')\n\n'
  expected+=$catchup_banner
  expected_err=$'korvidel-catchup: another run holds the lock \'last.lock\'; nothing was run\n'
  expected_err+=$'korvidel-catchup: commands.txt:1: \'korvidel-catchup.exe last commands.txt\' exited with status 7\n'
  check 4 korvidel-catchup.exe last commands.txt
  expect_state "$key\n"
}

run_table() {
  key=$1
  local other
  # The same day of another year never matches today.
  other="$((10#${key:0:4} + 1))${key:4}"

  begin "today's key and patterns around it run, another year's does not" \
    "$key echo today\r\n????-??-?? echo every day\r\n${key:0:8}?? echo this month\r\n$other echo next year\r\n"
  announce 'echo today'
  say $'today\n'
  announce 'echo every day'
  say $'every day\n'
  announce 'echo this month'
  say $'this month\n'
  say "$closing"
  check 0 korvidel.exe commands.txt

  begin "empty commands are neither run nor counted" "$key\r\n$key    \r\n$other echo no\r\n"
  say "$nothing$closing"
  check 0 korvidel.exe commands.txt

  begin "a failing command sets the failure flag, the run goes on" \
    "$key exit /b 3\r\n$key echo after\r\n"
  announce 'exit /b 3'
  complain_line 1 'exit /b 3' 'exited with status 3'
  announce 'echo after'
  say $'after\n'
  say "$command_failed"
  check 4 korvidel.exe commands.txt

  local long
  long="echo $(printf 'x%.0s' {1..190}) end"
  begin "a command of ${#long} characters runs" "$key $long\r\n"
  announce "$long"
  say "${long#echo }"$'\n'
  say "$closing"
  check 0 korvidel.exe commands.txt

  begin "crlf, a carriage return inside a line, ctrl-z ends the file and its own line" \
    "$key echo A\r\n$key ec\rho B\x1a echo C\r\n$key echo D\r\n"
  announce 'echo A'
  say $'A\n'
  announce 'echo B'
  say $'B\n'
  say "$closing"
  check 0 korvidel.exe commands.txt

  begin "a COMSPEC that names no program: announced, not run, a failure" \
    "$key echo not run\r\n$key echo nor this\r\n"
  announce 'echo not run'
  complain_line 1 'echo not run' 'could not be started: No such file or directory'
  announce 'echo nor this'
  complain_line 2 'echo nor this' 'could not be started: No such file or directory'
  say "$command_failed"
  with_comspec 'C:\no\such\interpreter.exe' check 4 korvidel.exe commands.txt

  begin "an interpreter ended by Ctrl-C stops the run with its exit code" \
    "$key exit /b -1073741510\r\n$key echo after\r\n"
  announce 'exit /b -1073741510'
  complain_line 1 'exit /b -1073741510' 'was stopped by signal SIGINT'
  check "$ctrl_c_status" korvidel.exe commands.txt

  begin "Ctrl-C on the console during a command stops the run, korvidel outlives the key" \
    "$key press Ctrl-C\r\n$key press it again\r\n"
  announce 'press Ctrl-C'
  complain_line 1 'press Ctrl-C' 'was stopped by signal SIGINT'
  with_comspec "$work_windows\\ctrl_c_shell.exe" \
    check_on_console "$ctrl_c_status" korvidel.exe commands.txt

  # A command that rewrites its own command file in place: once the file has changed, no line
  # read after the change runs. The file is longer than one read of 64 KiB.
  local comments
  comments=$(printf ';%.0s' {1..60})
  comments=$(for _ in {1..1200}; do printf '%s\r\n' "$comments"; done)
  printf '%s\r\n' "$key echo other" "$comments" "$key echo other after" >"$work/other.txt"
  begin "a command file rewritten by its own command" \
    "$key type other.txt > commands.txt\r\n$comments\r\n$key echo after\r\n"
  announce 'type other.txt > commands.txt'
  complain 'commands.txt: changed while it was read; no further line was run'
  say "$read_failed"
  check 5 korvidel.exe commands.txt

  begin "a command file read whole, then rewritten by its own command" \
    "$key echo $key echo injected> commands.txt\r\n$key echo after\r\n"
  announce "echo $key echo injected> commands.txt"
  announce 'echo after'
  say $'after\n'
  say "$closing"
  check 0 korvidel.exe commands.txt

  name="no argument"
  expected=$banner$usage
  expected_err=
  complain 'expected one argument, the command file, but got 0'
  check 1 korvidel.exe

  name="two arguments"
  expected_err=
  complain 'expected one argument, the command file, but got 2'
  check 1 korvidel.exe commands.txt commands.txt

  name="a file that does not exist"
  expected=$banner$open_failed
  expected_err=
  complain 'missing.txt: No such file or directory'
  check 2 korvidel.exe missing.txt

  name="a folder"
  expected_err=
  complain 'folder: Permission denied'
  check 2 korvidel.exe folder

  # Wine's drive Z: is the Linux root, where this file fails at its first read.
  begin "a file that fails at its first read"
  say "$read_failed"
  # A backslash of the path is shown escaped, as every one of a file name on standard error.
  complain 'Z:\\proc\\self\\mem: Invalid argument'
  check 5 korvidel.exe 'Z:\proc\self\mem'

  check_table
  catchup_table
}

today=$(date +%F)
run_table "$today"
if [ "$failures" -ne 0 ] && [ "$(date +%F)" != "$today" ]; then
  echo "The date changed during the run; once more with the new date."
  failures=0
  run_table "$(date +%F)"
fi
[ "$failures" -eq 0 ] || fail "$failures Windows case(s) failed"
echo "all Windows cases passed"
