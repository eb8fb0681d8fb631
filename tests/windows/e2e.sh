#!/usr/bin/env bash
# Runs korvidel.exe under Wine on command files built from today's date and compares its whole
# standard output and standard error, CR LF line ends included, and its exit status. Only what
# differs by platform is here; the line rules are tested on Linux. korvidel's fixed texts are
# those of tests/golden/korvidel/, which the Linux tests read too; VERSION is the project's,
# which the banner names.
#   bash tests/windows/e2e.sh KORVIDEL_EXE CTRL_C_SHELL_EXE VERSION
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ $# -ne 3 ] || [ -z "$3" ]; then fail "usage: $0 KORVIDEL_EXE CTRL_C_SHELL_EXE VERSION"; fi
exe=$(realpath "$1")
ctrl_c_shell=$(realpath "$2")
version=$3
golden_dir=$(dirname "$(realpath "$0")")/../golden/korvidel

# Self-contained: nothing to ship beside the program but what every Windows has.
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$imports" ] || fail "no imports found in $exe"
for dll in $imports; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll) ;;
    *) fail "$exe needs $dll, which Windows does not ship" ;;
  esac
done
echo "imports: ${imports//$'\n'/ }"

wine=$(command -v wine64 || command -v wine || true)
[ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64
[ -n "$wine" ] || fail "Wine is not installed (Debian package wine64)"
wineserver="$(dirname "$wine")/wineserver"
[ -x "$wineserver" ] || wineserver=$(command -v wineserver) || fail "wineserver not found"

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
cp "$ctrl_c_shell" "$work/ctrl_c_shell.exe"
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
