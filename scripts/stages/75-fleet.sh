#!/usr/bin/env bash
# The fleet: builds the Debian package, runs the Ansible playbook of examples/ansible against
# a Debian root made here (mmdebstrap, reached through Ansible's chroot connection), and
# builds and runs the Kubernetes example's image (scripts/check-kubernetes). Needs root, for
# the roots; without it the stage says so and checks the manifests only. About 80 seconds on
# two cores, most of it building the package twice (here and in the image) and apt downloads.
# packages: ansible python3-yaml mmdebstrap podman dpkg-dev debhelper cmake g++ make
# Debian's node and npm, unless the machine has its own:
# packages where node or npm is missing: nodejs npm
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${jobs:-$(nproc 2>/dev/null || echo 2)}
started=$(date +%s)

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
(cd "$copy" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -us -uc -b \
  --build-profiles=nocheck >"$work/deb/build.log" 2>&1) ||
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
# systemd, whose only package source is a repository of the package built above.
target=$work/target
mmdebstrap --quiet --variant=apt --include=python3,python3-apt,systemd bookworm "$target" \
  "$mirror" || fail "mmdebstrap failed"
mkdir "$target/srv/repo"
cp "$deb" "$target/srv/repo/"
(cd "$target/srv/repo" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null)
rm -f "$target"/etc/apt/sources.list "$target"/etc/apt/sources.list.d/*
echo 'deb [trusted=yes] file:/srv/repo ./' >"$target/etc/apt/sources.list.d/korvidel.list"
chroot "$target" apt-get update -qq >/dev/null || fail "apt-get update in the target failed"

# A good file that has warnings only (a one-day line that has passed, a command longer than
# MS-DOS takes), and one with an error.
printf '%s\n' '; Deployed by Ansible.' '????-??-?? echo daily backup' \
  '2020-01-01 echo a day long past' "????-??-?? echo $(printf '%0130d' 0)" >"$work/good.txt"
printf '%s\n' '????-??-?? echo daily backup' '2026-02-30 echo never' >"$work/bad.txt"
"$checker" "$work/good.txt" >/dev/null || fail "good.txt has errors"
if "$checker" --strict "$work/good.txt" >/dev/null; then fail "good.txt has no warnings"; fi

printf 'target ansible_connection=community.general.chroot ansible_host=%s\n' "$target" \
  >"$work/inventory"
play() {
  ANSIBLE_NOCOLOR=1 ANSIBLE_NOCOWS=1 ANSIBLE_LOCALHOST_WARNING=0 ANSIBLE_STDOUT_CALLBACK=default \
    ANSIBLE_HOST_KEY_CHECKING=0 ansible-playbook -i "$work/inventory" \
    examples/ansible/korvidel.yml -e korvidel_user=backup -e "korvidel_commands=$1" \
    >"$work/play.out" 2>&1
}
recap() { sed -n 's/^target *: //p' "$work/play.out"; }

play "$work/good.txt" || fail "the playbook failed: $(cat "$work/play.out")"
dpkg-query --admindir="$target/var/lib/dpkg" -W -f='${Status} ${Version}' korvidel |
  grep -qx "install ok installed $version" || fail "the playbook did not install korvidel"
file=$target/etc/korvidel/backup.txt
cmp "$work/good.txt" "$file" || fail "the deployed command file is not good.txt"
[ "$(stat -c '%U:%G %a' "$file")" = 'root:root 644' ] ||
  fail "backup.txt: $(stat -c '%U:%G %a' "$file")"
[ "$(stat -c '%U:%G %a' "$target/etc/korvidel")" = 'root:root 755' ] ||
  fail "/etc/korvidel: $(stat -c '%U:%G %a' "$target/etc/korvidel")"
case $(readlink "$target/etc/systemd/system/timers.target.wants/korvidel@backup.timer") in
  /lib/systemd/system/korvidel@.timer | /usr/lib/systemd/system/korvidel@.timer) ;;
  *) fail "korvidel@backup.timer is not enabled" ;;
esac
# What the ownership warnings guard against, the recipe saw to: korvidel-check on the file as
# deployed, as root on the target, has none of them.
chroot "$target" korvidel-check --strict /etc/korvidel/backup.txt >"$work/check.out" 2>&1 || true
if grep 'run commands as the user who runs korvidel' "$work/check.out"; then
  fail "the deployed backup.txt can be changed by others than root"
fi
echo "fleet: the playbook installed korvidel, backup.txt and korvidel@backup.timer ($(recap))"

play "$work/good.txt" || fail "the second run failed: $(cat "$work/play.out")"
recap | grep -qE '(^| )changed=0( |$)' || fail "the second run changed something: $(recap)"

if play "$work/bad.txt"; then fail "the playbook deployed bad.txt"; fi
grep -q 'failed to validate' "$work/play.out" ||
  fail "bad.txt failed otherwise than in validate: $(cat "$work/play.out")"
cmp "$work/good.txt" "$file" || fail "the refused bad.txt changed the file in use"
echo "fleet: a second run changed nothing, bad.txt was refused and backup.txt stayed as it was"

bash scripts/check-kubernetes examples/kubernetes "$checker" .
echo "fleet: $(($(date +%s) - started)) seconds"
