#!/usr/bin/env bash
# The Windows Installer package under Wine, in a fresh prefix: msiexec /i /qn installs it under
# Program Files and puts the folder on PATH, where cmd.exe finds the three programs; an older
# package is replaced by it and refused after it, a rebuild of the same version replaces it
# from another folder (INSTALLDIR=); the task korvidel-catchup is registered by korvidel-catchup-task.cmd as the user would, and
# its action catches up a missed day once; msiexec /x leaves nothing of the package behind.
#   bash tests/windows/msi.sh MSI VERSION KORVIDEL_EXE CHECK_EXE CATCHUP_EXE
# The older package and the rebuild are built from the same programs by build-msi.sh.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ $# -eq 5 ] || fail "usage: $0 MSI VERSION KORVIDEL_EXE CHECK_EXE CATCHUP_EXE"
msi=$(realpath "$1")
version=$2
programs=("$3" "$4" "$5")
build_msi=$(dirname "$(realpath "$0")")/../../packaging/windows/build-msi.sh

# shellcheck source=tests/windows/wine.sh
. "$(dirname "$(realpath "$0")")/wine.sh"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/korvidel-msi-test-XXXXXX")
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

older_version=0.0.1
if [ "$older_version" = "$version" ] ||
  [ "$(printf '%s\n' "$older_version" "$version" | sort -V | head -n 1)" != "$older_version" ]; then
  fail "$version is not newer than $older_version"
fi
bash "$build_msi" "$tmp/older.msi" "$older_version" "${programs[@]}" >/dev/null
bash "$build_msi" "$tmp/rebuild.msi" "$version" "${programs[@]}" >/dev/null
cp "$msi" "$tmp/korvidel.msi"

# The folder of the install is looked up before it is set for the uninstall: in every package
# built here, since wixl's numbering of the action varies from one build to the next.
# sequence MSI ACTION: its place in InstallExecuteSequence.
sequence() {
  msiinfo export "$1" InstallExecuteSequence | tr -d '\r' | awk -F '\t' -v action="$2" \
    '$1 == action { print $3 }'
}
for package in korvidel older rebuild; do
  search=$(sequence "$tmp/$package.msi" AppSearch)
  set_dir=$(sequence "$tmp/$package.msi" korvidel_installed_dir)
  finalize=$(sequence "$tmp/$package.msi" CostFinalize)
  if [ -z "$search" ] || [ -z "$set_dir" ] || [ -z "$finalize" ] ||
    [ "$search" -ge "$set_dir" ] || [ "$set_dir" -ge "$finalize" ]; then
    fail "$package.msi sets INSTALLDIR at ${set_dir:-no place}, not between AppSearch (${search:-none}) and CostFinalize (${finalize:-none})"
  fi
done

export WINEPREFIX="$tmp/prefix" HOME="$tmp/home" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
export TZ=UTC0 LC_ALL=C
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$WINEPREFIX"
timeout 300 "$wine" wineboot --init >"$tmp/wineboot.log" 2>&1 || {
  cat "$tmp/wineboot.log" >&2
  fail "cannot create a Wine prefix"
}
# Wine's Task Scheduler does not start in the server that created the prefix (the service
# database stays locked), so that one ends first; one server for all the rest.
timeout 60 "$wineserver" -w || fail "the wineserver of wineboot does not end"
"$wineserver" -p || fail "cannot start wineserver"

# win COMMAND...: a Windows program from a folder that holds none of korvidel's, so that
# cmd.exe finds them on PATH or not at all; standard output and error go to $tmp/out.
mkdir -p "$tmp/elsewhere"
win() { (cd "$tmp/elsewhere" && timeout 120 "$wine" "$@") </dev/null >"$tmp/out" 2>&1; }
# Drive Z: is the Linux root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
# unix_path WINDOWS_PATH
unix_path() { "$wine" winepath -u "$1" 2>/dev/null; }
# expand TEXT: TEXT with Windows' environment variables put in, as cmd.exe and the Task
# Scheduler put them in.
expand() {
  printf '@echo %s\r\n' "$1" >"$tmp/elsewhere/expand.cmd"
  win cmd /c expand.cmd || fail "cannot expand $1"
  tr -d '\r' <"$tmp/out"
}

environment_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
path_value() {
  "$wine" reg query "$environment_key" /v PATH 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *PATH *REG_[A-Z_]* *//p'
}
product_code() { msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'; }
# installed MSI: the product of MSI is registered, with its version.
installed() { "$wine" reg query "$uninstall_key\\$(product_code "$1")" /v DisplayVersion >"$tmp/out" 2>&1; }
install_dir="C:\\Program Files\\korvidel\\"
program_dir=$WINEPREFIX/drive_c/Program\ Files/korvidel
# on_path_once: the install folder is on the machine's PATH exactly once.
on_path_once() {
  local count
  count=$(path_value | tr ';' '\n' | grep -c -F -x "$install_dir" || true)
  [ "$count" -eq 1 ] || fail "$1: the install folder is $count times on PATH: $(path_value)"
}

# The folder that the rebuild goes into, below: one that the machine has.
mkdir -p "$WINEPREFIX/drive_c/Tools (x86) & co"
# What the uninstall must bring back: the files of the drive but the user's and the
# installer's temporary ones, and PATH.
snapshot() {
  (cd "$WINEPREFIX/drive_c" && find . -path ./windows/temp -prune -o -path './users/*/Temp' -prune \
    -o -print | sort)
}
snapshot >"$tmp/files.before"
path_before=$(path_value)

# install NAME MSI [PROPERTY=VALUE...]: msiexec /i, quiet.
install() {
  win msiexec /i "$(windows_path "$tmp/$2")" /qn "${@:3}" || {
    cat "$tmp/out" >&2
    fail "$1: msiexec /i $2 failed"
  }
}

install "the older package" older.msi
installed "$tmp/older.msi" || fail "the older package is not registered"
grep -q "$older_version" "$tmp/out" || fail "the older package is registered as: $(cat "$tmp/out")"
on_path_once "the older package"
echo "ok: the older package $older_version installs"

install "the package" korvidel.msi
installed "$tmp/korvidel.msi" || fail "the package is not registered"
grep -q "$version" "$tmp/out" || fail "the package is registered as: $(cat "$tmp/out")"
! installed "$tmp/older.msi" || fail "the older package is still registered beside the newer"
on_path_once "the package over the older"
for file in korvidel.exe korvidel-check.exe korvidel-catchup.exe korvidel-catchup-task.xml \
  korvidel-catchup-task.cmd LICENSE.txt doc/korvidel.html doc/korvidel-check.html \
  doc/korvidel-catchup.html doc/korvidel-check.schema.json examples/daily.txt; do
  [ -s "$program_dir/$file" ] || fail "the package did not install $file"
done
cmp -s "$3" "$program_dir/korvidel.exe" || fail "korvidel.exe is not the one packaged"
echo "ok: the package $version replaces the older one, once on PATH"

# Refused: a downgrade would leave the newer one's files to the older one's uninstall.
if win msiexec /i "$(windows_path "$tmp/older.msi")" /qn; then
  fail "the older package installed over the newer"
fi
installed "$tmp/korvidel.msi" || fail "the refused older package took the newer one away"
! installed "$tmp/older.msi" || fail "the refused older package is registered"
echo "ok: the older package is refused over the newer"

# From PATH in cmd.exe, as a user types them.
win cmd /c korvidel-check --version || fail "korvidel-check --version from PATH: $(cat "$tmp/out")"
grep -q "^korvidel-check $version" "$tmp/out" || fail "korvidel-check --version says: $(cat "$tmp/out")"
win cmd /c korvidel-catchup --version || fail "korvidel-catchup --version from PATH: $(cat "$tmp/out")"
grep -q "^korvidel-catchup $version" "$tmp/out" || fail "korvidel-catchup --version says: $(cat "$tmp/out")"
# The example, which runs a line every day, checked clean and run.
example='C:\Program Files\korvidel\examples\daily.txt'
printf '@korvidel-check "%s"\r\n' "$example" >"$tmp/elsewhere/example.cmd"
win cmd /c example.cmd || fail "korvidel-check finds fault with the example: $(cat "$tmp/out")"
printf '@korvidel "%s"\r\n' "$example" >"$tmp/elsewhere/example.cmd"
win cmd /c example.cmd || fail "the example from PATH: $(cat "$tmp/out")"
grep -q "Executing 'echo Good day. This line runs every day.'" "$tmp/out" ||
  fail "korvidel from PATH did not run the example's daily line: $(cat "$tmp/out")"
grep -q '^Normal termination' "$tmp/out" || fail "korvidel on the example: $(cat "$tmp/out")"
echo "ok: korvidel, korvidel-check and korvidel-catchup run from PATH in cmd /c"

# Into a folder of another name (INSTALLDIR=, which Windows Installer does not keep for the
# uninstall: the package does), in which a parenthesis or an ampersand would end a block or
# a command of cmd.exe if korvidel-catchup-task took it for its own text, and in which & must
# be escaped in XML.
install_dir="C:\\Tools (x86) & co\\korvidel\\"
program_dir="$WINEPREFIX/drive_c/Tools (x86) & co/korvidel"
install "the rebuild" rebuild.msi "INSTALLDIR=${install_dir%\\}"
installed "$tmp/rebuild.msi" || fail "the rebuild is not registered"
! installed "$tmp/korvidel.msi" || fail "the package is still registered beside its rebuild"
[ -s "$program_dir/korvidel-catchup.exe" ] || fail "the rebuild is not in $install_dir"
[ ! -e "$WINEPREFIX/drive_c/Program Files/korvidel" ] || fail "the package's folder is left"
on_path_once "the rebuild over the package"
echo "ok: a rebuild of $version replaces the package, in $install_dir"

# The task, registered as the user would: korvidel-catchup-task from PATH.
xmllint --noout "$program_dir/korvidel-catchup-task.xml" || fail "korvidel-catchup-task.xml is malformed"
win cmd /c korvidel-catchup-task || fail "korvidel-catchup-task: $(cat "$tmp/out")"
state_dir=$(unix_path "$(expand '%LOCALAPPDATA%\korvidel')")
task=$state_dir/korvidel-catchup-task.xml
[ -d "$state_dir" ] || fail "korvidel-catchup-task did not create %LOCALAPPDATA%\\korvidel"
xmllint --noout "$task" || fail "the task as registered is malformed"
# Wine's schtasks keeps the settings of what it registers, not the triggers, the principal or
# the action; these are checked on the file that it was given.
registered=$(unix_path 'C:\windows\system32\tasks\korvidel-catchup')
[ -f "$registered" ] || fail "Wine's schtasks registered no task korvidel-catchup"
user=$(expand '%USERDOMAIN%\%USERNAME%')
# field FILE XPATH: the text of the element at XPATH, Task the root, namespaces left out.
field() {
  local path="/*[local-name()='Task']" step steps
  IFS=/ read -ra steps <<<"$2"
  for step in "${steps[@]}"; do path+="/*[local-name()='$step']"; done
  xmllint --xpath "string($path)" "$1"
}
# expect FILE XPATH VALUE
expect() {
  local got
  got=$(field "$1" "$2")
  [ "$got" = "$3" ] || fail "${1##*/}: $2 is '$got', not '$3'"
}
for file in "$task" "$registered"; do
  expect "$file" Settings/StartWhenAvailable true
  expect "$file" Settings/MultipleInstancesPolicy IgnoreNew
  expect "$file" Settings/DisallowStartIfOnBatteries false
  expect "$file" Settings/StopIfGoingOnBatteries false
  expect "$file" Settings/Enabled true
  limit=$(field "$file" Settings/ExecutionTimeLimit)
  if ! [[ $limit =~ ^PT([0-9]+)H$ ]] || [ "${BASH_REMATCH[1]}" -ge 24 ]; then
    fail "${file##*/}: ExecutionTimeLimit '$limit' is not below a day"
  fi
done
expect "$task" Triggers/LogonTrigger/UserId "$user"
expect "$task" Triggers/LogonTrigger/Enabled true
expect "$task" Triggers/CalendarTrigger/ScheduleByDay/DaysInterval 1
expect "$task" Triggers/CalendarTrigger/Enabled true
# Local time, without a zone: midnight where the user is.
[[ $(field "$task" Triggers/CalendarTrigger/StartBoundary) =~ ^[0-9-]{10}T00:00:00$ ]] ||
  fail "the daily trigger does not start at local midnight"
expect "$task" Principals/Principal/UserId "$user"
expect "$task" Principals/Principal/LogonType InteractiveToken
expect "$task" Principals/Principal/RunLevel LeastPrivilege
expect "$task" Actions/Exec/Command "\"${install_dir}korvidel-catchup.exe\""
expect "$task" Actions/Exec/Arguments '"%LOCALAPPDATA%\korvidel\last" "%APPDATA%\korvidel\commands.txt"'
echo "ok: korvidel-catchup-task registers the task for $user, fields checked"

# The task's action on a missed day: yesterday's line runs once, today's state written where
# the action keeps it, and a second start runs nothing.
key=$(date +%F)
yesterday=$(date -d "$key -1 day" +%F)
two_back=$(date -d "$key -2 days" +%F)
command_dir=$(unix_path "$(expand '%APPDATA%\korvidel')")
mkdir -p "$command_dir"
printf '%s\r\n' "$yesterday echo missed day" "????-??-?? echo every day" >"$command_dir/commands.txt"
printf '%s\n' "$two_back" >"$state_dir/last"
{
  printf 'cd /d "%s"\r\n' "$(field "$task" Actions/Exec/WorkingDirectory)"
  printf '%s %s\r\n' "$(field "$task" Actions/Exec/Command)" "$(field "$task" Actions/Exec/Arguments)"
} >"$tmp/elsewhere/action.cmd"
win cmd /c action.cmd || fail "the task's action failed: $(cat "$tmp/out")"
tr -d '\r' <"$tmp/out" >"$tmp/run"
if ! grep -q "^Last run: $two_back; catching up on 2 days, $yesterday to $key.$" "$tmp/run" ||
  [ "$(grep -c "^Executing 'echo missed day' (due $yesterday)$" "$tmp/run")" -ne 1 ] ||
  [ "$(grep -c '^missed day$' "$tmp/run")" -ne 1 ]; then
  fail "the task's action did not catch up $yesterday once: $(cat "$tmp/run")"
fi
[ "$(cat "$state_dir/last")" = "$key" ] || fail "the state holds '$(cat "$state_dir/last")'"
win cmd /c action.cmd || fail "the task's action failed the second time: $(cat "$tmp/out")"
if ! grep -q '^Already ran today' "$tmp/out" || grep -q 'missed day' "$tmp/out"; then
  fail "the second start ran again: $(cat "$tmp/out")"
fi
echo "ok: the task's action catches up $yesterday once, with the state in %LOCALAPPDATA%\\korvidel"

# Taken away as the manual says, then the package.
win schtasks /delete /tn korvidel-catchup /f || fail "schtasks /delete: $(cat "$tmp/out")"
win msiexec /x "$(windows_path "$tmp/rebuild.msi")" /qn || fail "msiexec /x failed: $(cat "$tmp/out")"
! installed "$tmp/rebuild.msi" || fail "the package is still registered after msiexec /x"
[ "$(path_value)" = "$path_before" ] || fail "PATH after msiexec /x: $(path_value)"
# The user's own files stay, and the cache folder of Windows Installer, which Windows has
# from the start and Wine makes at the first install, empty again; nothing else may be new.
snapshot | grep -v -E -x '\./users/[^/]+/AppData/(Local|Roaming)/korvidel(/.*)?|\./windows/Installer' \
  >"$tmp/files.after"
diff "$tmp/files.before" "$tmp/files.after" >"$tmp/files.diff" || {
  cat "$tmp/files.diff" >&2
  fail "msiexec /x left files behind or took some away"
}
# A GUID as the installer's keys name it: its first three fields reversed, the bytes of the
# rest swapped in pairs.
packed() {
  local hex=${1//[\{\}-]/} out='' i
  for i in 7 6 5 4 3 2 1 0 11 10 9 8 15 14 13 12; do out+=${hex:i:1}; done
  for ((i = 16; i < 32; i += 2)); do out+=${hex:i+1:1}${hex:i:1}; done
  printf '%s' "$out"
}
upgrade_code=$(msiinfo export "$tmp/rebuild.msi" Property | tr -d '\r' | sed -n 's/^UpgradeCode\t//p')
"$wine" reg export 'HKLM\Software' "$(windows_path "$tmp/software.reg")" /y >/dev/null 2>&1 ||
  fail "cannot export the registry"
if iconv -f UTF-16 -t UTF-8 "$tmp/software.reg" | grep -i -E "korvidel|$(packed "$upgrade_code")"; then
  fail "msiexec /x left the keys above in HKLM\\Software"
fi
echo "ok: msiexec /x leaves no file, no key and no PATH entry behind"
echo "all Windows package cases passed"
