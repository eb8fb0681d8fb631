#!/usr/bin/env bash
# Builds the Windows Installer package of korvidel from the three cross-built programs, with
# Debian's wixl and msibuild (packages wixl and msitools) and mandoc for the manual pages:
#   bash packaging/windows/build-msi.sh OUTPUT.msi VERSION KORVIDEL_EXE CHECK_EXE CATCHUP_EXE
# VERSION is the project's (CMake passes PROJECT_VERSION); it becomes the ProductVersion.
set -euo pipefail

fail() {
  echo "build-msi: $*" >&2
  exit 1
}

[ $# -eq 5 ] || fail "usage: $0 OUTPUT.msi VERSION KORVIDEL_EXE CHECK_EXE CATCHUP_EXE"
output=$(realpath -m "$1")
version=$2
# What Windows Installer reads as a ProductVersion: major.minor[.build], 255.255.65535 at most.
[[ $version =~ ^[0-9]+\.[0-9]+(\.[0-9]+)?$ ]] || fail "'$version' is no ProductVersion"
here=$(dirname "$(realpath "$0")")
source_dir=$(realpath "$here/../..")

stage=$(mktemp -d "${TMPDIR:-/tmp}/korvidel-msi-XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/doc" "$stage/examples"
cp "$3" "$stage/korvidel.exe"
cp "$4" "$stage/korvidel-check.exe"
cp "$5" "$stage/korvidel-catchup.exe"
# task_lines: each line of the task definition, comments left out, as a line of cmd.exe that
# appends it to the file "%task%": with a caret before each of & < > | ^ outside double quotes,
# % doubled everywhere, and @USER@ and @BINDIR@ as the variables user and bindir, which delayed
# expansion puts in after cmd has parsed the line, so that cmd reads none of their characters
# as an operator.
task_lines() {
  local line out char quoted i in_comment=0
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%$'\r'}
    if ((in_comment)); then
      [[ $line == *'-->'* ]] || continue
      line=${line#*-->}
      in_comment=0
    fi
    while [[ $line == *'<!--'* ]]; do
      if [[ ${line#*<!--} == *'-->'* ]]; then
        line=${line%%<!--*}${line#*-->}
      else
        line=${line%%<!--*}
        in_comment=1
      fi
    done
    [[ $line == *[^[:space:]]* ]] || continue
    # Delayed expansion would take a "!" for the start of a variable.
    [[ $line != *'!'* ]] || fail "korvidel-catchup-task.xml: a '!' outside comments: $line"
    out='' quoted=0
    for ((i = 0; i < ${#line}; i++)); do
      char=${line:i:1}
      case $char in
        '"')
          quoted=$((1 - quoted))
          out+=$char
          ;;
        '%') out+='%%' ;;
        '^' | '&' | '<' | '>' | '|') if ((quoted)); then out+=$char; else out+="^$char"; fi ;;
        *) out+=$char ;;
      esac
    done
    out=${out//@USER@/!user!}
    out=${out//@BINDIR@/!bindir!}
    printf '>>"%%task%%" echo %s\n' "$out"
  done <"$here/korvidel-catchup-task.xml"
}
# task_cmd: korvidel-catchup-task.cmd.in with the lines of the task definition in place.
task_cmd() {
  local line
  while IFS= read -r line; do
    if [ "$line" = @TASK_LINES@ ]; then task_lines; else printf '%s\n' "$line"; fi
  done
}

# Text files with CR LF line ends, which every Windows editor and cmd.exe read.
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
crlf "$source_dir/LICENSE" "$stage/LICENSE.txt"
crlf "$here/korvidel-catchup-task.xml" "$stage/korvidel-catchup-task.xml"
task_cmd <"$here/korvidel-catchup-task.cmd.in" | crlf /dev/stdin "$stage/korvidel-catchup-task.cmd"
crlf "$here/daily.txt" "$stage/examples/daily.txt"
crlf "$source_dir/doc/korvidel-check.schema.json" "$stage/doc/korvidel-check.schema.json"
for page in korvidel korvidel-check korvidel-catchup; do
  mandoc -T html -W warning "$source_dir/man/$page.1" >"$stage/doc/$page.html"
done

# wixl takes the sources from the folder it runs in.
(cd "$stage" && wixl -a x64 -D Version="$version" -o korvidel.msi "$here/korvidel.wxs")

# The install folder in front of the machine's PATH, through Windows Installer's own
# Environment table, which takes out on uninstall what it put in. In front: at the end, Wine's
# installer leaves a stray ";" behind on uninstall; the folder holds no program of another name
# to take precedence over.
{
  printf '%s\t%s\t%s\t%s\n' Environment Name Value Component_ s72 l255 L255 s72
  printf '%s\t%s\n' Environment Environment
  printf '%s\t%s\t%s\t%s\n' Path '=-*Path' '[INSTALLDIR];[~]' korvidel.exe
} >"$stage/Environment.idt"
# msibuild imports a table from the folder it runs in.
cd "$stage"
msi=korvidel.msi
msibuild "$msi" -i Environment.idt
msibuild "$msi" -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)"
msibuild "$msi" -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)"
# A rebuild of the same version replaces the installed one too: wixl's MajorUpgrade leaves the
# installed version out (WiX's AllowSameVersionUpgrades, which wixl lacks). Attributes is part
# of the key of the Upgrade table, so the row is replaced, not updated.
upgrade_code=$(sed -n 's/.*UpgradeCode="\([^"]*\)".*/\1/p' "$here/korvidel.wxs")
[ -n "$upgrade_code" ] || fail "no UpgradeCode in korvidel.wxs"
upgrade_code="{${upgrade_code^^}}"
msibuild "$msi" -q "DELETE FROM Upgrade WHERE ActionProperty = 'WIX_UPGRADE_DETECTED'"
# 513: migrate the feature states (1), the maximum version included (512).
msibuild "$msi" -q "INSERT INTO Upgrade (UpgradeCode, VersionMax, Attributes, ActionProperty) VALUES ('$upgrade_code', '$version', 513, 'WIX_UPGRADE_DETECTED')"
mv "$msi" "$output"
echo "build-msi: $output (KORVIDEL $version)"
