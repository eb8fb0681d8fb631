#!/usr/bin/env bash
# The fleet: builds the Debian package, runs the Ansible playbook of examples/ansible against
# a Debian root made here (mmdebstrap, reached through Ansible's chroot connection): deploy,
# again, a file with an error, an unknown user, state absent; and builds and runs the
# Kubernetes example's images, both CronJobs' runs (scripts/check-kubernetes). Needs root, for
# the roots; without it the stage says so and checks the manifests only. About 80 seconds on
# two cores, most of it building the package twice (here and in the image) and apt downloads.
# packages: ansible python3-yaml mmdebstrap podman dpkg-dev debhelper cmake g++ make
# Debian's node and npm, unless the machine has its own:
# packages where node or npm is missing: nodejs npm
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${jobs:-$(nproc 2>/dev/null || echo 2)}
started=$(date +%s)
# shellcheck source=scripts/progress
. scripts/progress

fail() {
  echo "fleet: $*" >&2
  exit 1
}

work=$(mktemp -d)
# Nothing is mounted in the target; --one-file-system keeps it so should that change.
trap 'rm -rf --one-file-system "$work"' EXIT
version=$(sed -nE 's/^project\(korvidel VERSION ([^ )]+).*/\1/p' CMakeLists.txt)

# doc/many-machines.md shows the playbook that is tested here: the same YAML, comments aside.
python3 - doc/many-machines.md examples/ansible/korvidel.yml <<'PYTHON' ||
import re, sys, yaml
doc = open(sys.argv[1], encoding="utf-8").read()
shown = re.search(r"```yaml\n(.*?)```", doc, re.S)
sys.exit(not shown or yaml.safe_load(shown[1]) != yaml.safe_load(open(sys.argv[2])))
PYTHON
  fail "doc/many-machines.md does not show examples/ansible/korvidel.yml"

# The package, built in a copy of the tree as the package stage does, without its tests,
# which the other stages run.
copy=$work/deb/korvidel-$version
bash scripts/copy-tree "$copy"
echo "fleet: dpkg-buildpackage -us -uc -b (nocheck)"
(cd "$copy" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" heartbeat fleet \
  dpkg-buildpackage -us -uc -b --build-profiles=nocheck >"$work/deb/build.log" 2>&1) ||
  { tail -n 40 "$work/deb/build.log"; fail "dpkg-buildpackage failed"; }
deb=$(echo "$work"/deb/korvidel_"$version"_*.deb)
[ -f "$deb" ] || fail "no korvidel .deb"
dpkg-deb -x "$deb" "$work/x"
checker=$work/x/usr/bin/korvidel-check

if [ "$(id -u)" -ne 0 ]; then
  echo "fleet: not root, so no Debian root for Ansible nor image is made"
  bash scripts/check-kubernetes examples/kubernetes "$checker"
  exit 0
fi

# The mirror that apt uses here (the same lookup as check-kubernetes).
mirror=$(
  {
    sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null || true
    sed -nE 's/^deb +(\[[^]]*\] +)?([^ ]+) +bookworm .*/\2/p' /etc/apt/sources.list \
      /etc/apt/sources.list.d/*.list 2>/dev/null || true
  } | grep -m1 -E '/debian/?$'
) || fail "no Debian mirror in /etc/apt/sources.list*"

# The target: a fresh Debian with what Ansible's modules need (python3, python3-apt) and
# systemd, whose only package source is a repository of the package built above. Its package
# lists are not fetched here: the playbook must refresh them to find korvidel at all.
target=$work/target
echo "fleet: mmdebstrap of the target"
heartbeat fleet mmdebstrap --quiet --variant=apt --include=python3,python3-apt,systemd bookworm \
  "$target" "$mirror" || fail "mmdebstrap failed"
mkdir "$target/srv/repo"
cp "$deb" "$target/srv/repo/"
(cd "$target/srv/repo" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null)
rm -f "$target"/etc/apt/sources.list "$target"/etc/apt/sources.list.d/*
echo 'deb [trusted=yes] file:/srv/repo ./' >"$target/etc/apt/sources.list.d/korvidel.list"
if chroot "$target" apt-cache show korvidel >/dev/null 2>&1; then
  fail "the target knows korvidel before any refresh of its package lists"
fi

# A good file that has warnings only (a one-day line that has passed, a command longer than
# MS-DOS takes), and one with an error.
printf '%s\n' '; Deployed by Ansible.' '????-??-?? echo daily backup' \
  '2020-01-01 echo a day long past' "????-??-?? echo $(printf '%0130d' 0)" >"$work/good.txt"
printf '%s\n' '????-??-?? echo daily backup' '2026-02-30 echo never' >"$work/bad.txt"
"$checker" "$work/good.txt" >/dev/null || fail "good.txt has errors"
if "$checker" --strict "$work/good.txt" >/dev/null; then fail "good.txt has no warnings"; fi

printf 'target ansible_connection=community.general.chroot ansible_host=%s\n' "$target" \
  >"$work/inventory"
# play USER [COMMAND_FILE] [ANSIBLE_ARGUMENTS...]
play() {
  local user=$1 commands=${2:-}
  shift 2 || shift
  heartbeat fleet env ANSIBLE_NOCOLOR=1 ANSIBLE_NOCOWS=1 ANSIBLE_LOCALHOST_WARNING=0 \
    ANSIBLE_STDOUT_CALLBACK=default ANSIBLE_HOST_KEY_CHECKING=0 ansible-playbook \
    -i "$work/inventory" examples/ansible/korvidel.yml -e "korvidel_user=$user" \
    ${commands:+-e "korvidel_commands=$commands"} "$@" >"$work/play.out" 2>&1
}
recap() { sed -n 's/^target *: //p' "$work/play.out"; }
wants=$target/etc/systemd/system/timers.target.wants

# A user the target does not have is refused before anything changes: no package, no file,
# no timer that would fail at midnight.
if play alice "$work/good.txt"; then fail "the playbook took the unknown user alice"; fi
grep -q "korvidel_user 'alice' is no user on target" "$work/play.out" ||
  fail "the unknown user failed otherwise: $(cat "$work/play.out")"
recap | grep -qE '(^| )changed=0( |$)' || fail "the refused run changed something: $(recap)"
if dpkg-query --admindir="$target/var/lib/dpkg" -W korvidel >/dev/null 2>&1 ||
  [ -e "$target/etc/korvidel" ] || [ -e "$wants/korvidel@alice.timer" ]; then
  fail "the refused run for alice left korvidel, /etc/korvidel or its timer behind"
fi
echo "fleet: the unknown user alice was refused, and nothing changed ($(recap))"

play backup "$work/good.txt" || fail "the playbook failed: $(cat "$work/play.out")"
dpkg-query --admindir="$target/var/lib/dpkg" -W -f='${Status} ${Version}' korvidel |
  grep -qx "install ok installed $version" || fail "the playbook did not install korvidel"
file=$target/etc/korvidel/backup.txt
cmp "$work/good.txt" "$file" || fail "the deployed command file is not good.txt"
[ "$(stat -c '%U:%G %a' "$file")" = 'root:root 644' ] ||
  fail "backup.txt: $(stat -c '%U:%G %a' "$file")"
[ "$(stat -c '%U:%G %a' "$target/etc/korvidel")" = 'root:root 755' ] ||
  fail "/etc/korvidel: $(stat -c '%U:%G %a' "$target/etc/korvidel")"
case $(readlink "$wants/korvidel@backup.timer") in
  /lib/systemd/system/korvidel@.timer | /usr/lib/systemd/system/korvidel@.timer) ;;
  *) fail "korvidel@backup.timer is not enabled" ;;
esac
# What the ownership warnings guard against, the recipe saw to: korvidel-check on the file as
# deployed, as root on the target, has none of them.
chroot "$target" korvidel-check --strict /etc/korvidel/backup.txt >"$work/check.out" 2>&1 || true
if grep 'run commands as the user who runs korvidel' "$work/check.out"; then
  fail "the deployed backup.txt can be changed by others than root"
fi
echo "fleet: the playbook refreshed the package lists, installed korvidel, backup.txt and" \
  "korvidel@backup.timer ($(recap))"

play backup "$work/good.txt" || fail "the second run failed: $(cat "$work/play.out")"
recap | grep -qE '(^| )changed=0( |$)' || fail "the second run changed something: $(recap)"

if play backup "$work/bad.txt"; then fail "the playbook deployed bad.txt"; fi
grep -q 'failed to validate' "$work/play.out" ||
  fail "bad.txt failed otherwise than in validate: $(cat "$work/play.out")"
cmp "$work/good.txt" "$file" || fail "the refused bad.txt changed the file in use"
echo "fleet: a second run changed nothing, bad.txt was refused and backup.txt stayed as it was"

# state absent: the timer disabled and the file removed, the package kept; once more, nothing.
play backup "" -e korvidel_state=absent ||
  fail "the run with absent failed: $(cat "$work/play.out")"
[ ! -e "$file" ] || fail "korvidel_state=absent left /etc/korvidel/backup.txt"
if [ -e "$wants/korvidel@backup.timer" ] || [ -L "$wants/korvidel@backup.timer" ]; then
  fail "korvidel_state=absent left korvidel@backup.timer enabled"
fi
dpkg-query --admindir="$target/var/lib/dpkg" -W korvidel >/dev/null ||
  fail "korvidel_state=absent removed the package"
echo "fleet: korvidel_state=absent disabled korvidel@backup.timer and removed backup.txt ($(recap))"
play backup "" -e korvidel_state=absent ||
  fail "the second absent run failed: $(cat "$work/play.out")"
recap | grep -qE '(^| )changed=0( |$)' || fail "the second absent run changed something: $(recap)"

bash scripts/check-kubernetes examples/kubernetes "$checker" .
echo "fleet: $(($(date +%s) - started)) seconds"
