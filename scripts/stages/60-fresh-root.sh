#!/usr/bin/env bash
# README's commands on a fresh Debian 12 that holds nothing but apt. mmdebstrap makes each root
# from the Debian mirror that this machine's apt already uses; the tree is copied in, and the
# commands are taken from README.md itself, so that it cannot drift from what works:
# - root: the first command of "Build and run" as root, then every command of "Install" (from
#   source, its removal, `apt-get build-dep -y ./` and the package built with its tests and
#   installed: the two ways are either/or, so only the package is left);
# - user: the same first command as a user with sudo, twice (the second run installs nothing),
#   then the command of "Test" that runs one test.
# Needs root for mmdebstrap and chroot (a user's run goes through sudo). Both roots are made
# anew under build/fresh-root/ and removed at the end: nothing but the logs in
# build/fresh-root.logs/ is kept.
# packages: mmdebstrap
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${jobs:-$(nproc 2>/dev/null || echo 2)}

fail() {
  echo "fresh-root: $*" >&2
  exit 1
}

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || fail "needs root for chroot, and there is no sudo"
  exec sudo env jobs="$jobs" bash "$0"
fi

top=$PWD
# shellcheck source=scripts/progress
. scripts/progress
base=$top/build/fresh-root
logs=$top/build/fresh-root.logs
# The chroot runs never mount anything where this script sees it (see in_root), and rm stays on
# the root's own file system: whatever happens, removing a root never reaches into /dev or /proc.
cleanup() {
  if [ -d "$base" ]; then
    findmnt -rn -o TARGET | awk -v under="$base/" 'index($0, under) == 1' | sort -r |
      xargs -r -n 1 umount -l || true
    rm -rf --one-file-system "$base"
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
cleanup
rm -rf "$logs"
mkdir -p "$base" "$logs"

# The indented lines of README.md's section $1, one command each.
readme_commands() {
  awk -v section="## $1" '
    $0 == section { inside = 1; next }
    inside && /^## / { exit }
    inside && /^    [^ ]/ { print substr($0, 5) }' README.md
}
build_and_run=$(readme_commands 'Build and run' | head -n 1)
[ -n "$build_and_run" ] || fail "README.md has no command under \"Build and run\""
# The command under "Test" that runs one test, on a tree that has had only the first command.
one_test=$(readme_commands Test | grep -m 1 'ctest .*-R ' || true)
[ -n "$one_test" ] || fail "README.md has no command under \"Test\" that runs one test"
mapfile -t install < <(readme_commands Install)
[ ${#install[@]} -gt 0 ] || fail "README.md has no command under \"Install\""

# The mirror of bookworm's main that apt knows here; its lists tell the origin once fetched.
debian_mirror() {
  # shellcheck disable=SC2016 # apt's own placeholders, not the shell's
  apt-get indextargets --format '$(TARGET_OF) $(CREATED_BY) $(ORIGIN) $(RELEASE) $(COMPONENT) $(REPO_URI)' |
    awk '$1 == "deb" && $2 == "Packages" && $3 == "Debian" && $4 == "bookworm" && $5 == "main" {
      print $6; exit }'
}
mirror=$(debian_mirror)
if [ -z "$mirror" ]; then
  apt-get update -qq
  mirror=$(debian_mirror)
fi
[ -n "$mirror" ] || fail "apt has no Debian mirror of bookworm main among its sources"

# A root of the apt variant: the essential packages and apt; $2... are more options.
make_root() {
  local root=$1 started=$SECONDS
  shift
  # In a mount namespace of its own, as the chroot runs below: its mounts end with it.
  if ! heartbeat fresh-root unshare --mount --propagation private -- mmdebstrap --mode=root --variant=apt "$@" bookworm "$root" "$mirror" \
    >"$logs/${root##*/}.mmdebstrap.log" 2>&1; then
    tail -n 30 "$logs/${root##*/}.mmdebstrap.log"
    fail "mmdebstrap of $root failed"
  fi
  echo "fresh-root: ${root##*/} made in $((SECONDS - started)) s"
}

# Runs $2... in root $1 with /proc and /dev mounted, in a mount namespace of its own: the mounts
# end with the command, also when it is killed. The environment is a fresh login's, not CI's.
in_root() {
  local root=$1
  shift
  # shellcheck disable=SC2016 # expands in the inner shell
  env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    TERM=dumb unshare --mount --propagation private -- sh -c '
      root=$1
      shift
      mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" &&
        exec chroot "$root" "$@"' sh "$root" "$@" </dev/null
}

started=$SECONDS
root=$base/root
user=$base/user
make_root "$root"
# shellcheck disable=SC2016 # mmdebstrap's hooks get the root as $1
make_root "$user" --include=sudo,passwd \
  --customize-hook='chroot "$1" useradd --create-home --shell /bin/bash --groups sudo builder' \
  --customize-hook='echo "builder ALL=(ALL:ALL) NOPASSWD: ALL" >"$1/etc/sudoers.d/builder"' \
  --customize-hook='chmod 0440 "$1/etc/sudoers.d/builder"'
bash scripts/copy-tree "$root/root/korvidel"
bash scripts/copy-tree "$user/home/builder/korvidel"
in_root "$user" chown -R builder:builder /home/builder/korvidel

echo "fresh-root: as root: $build_and_run"
step=$SECONDS
heartbeat fresh-root in_root "$root" sh -c "cd /root/korvidel && $build_and_run" \
  >"$logs/root.log" 2>&1 || {
  tail -n 40 "$logs/root.log"
  fail "README's first command failed as root"
}
tail -n 4 "$logs/root.log"
echo "fresh-root: built and ran as root in $((SECONDS - step)) s"

# No password: CI has no terminal to type one in.
for round in first second; do
  echo "fresh-root: as a user with sudo, $round time: $build_and_run"
  step=$SECONDS
  heartbeat fresh-root in_root "$user" su --login builder -c "cd korvidel && $build_and_run" \
    >"$logs/user-$round.log" 2>&1 || {
    tail -n 40 "$logs/user-$round.log"
    fail "README's first command failed as a user with sudo ($round time)"
  }
  echo "fresh-root: built and ran as a user in $((SECONDS - step)) s"
done
grep -q '^scripts/build: installing' "$logs/user-first.log" ||
  fail "the user's first run installed nothing: was the root not fresh?"
if grep '^scripts/build: installing' "$logs/user-second.log"; then
  fail "the user's second run installed again"
fi

echo "fresh-root: as a user with sudo, one test: $one_test"
step=$SECONDS
heartbeat fresh-root in_root "$user" su --login builder -c "cd korvidel && $one_test" \
  >"$logs/user-one-test.log" 2>&1 || {
  tail -n 40 "$logs/user-one-test.log"
  fail "README's command for one test failed right after the first command"
}
grep -qE '^100% tests passed, 0 tests failed out of [1-9]' "$logs/user-one-test.log" ||
  fail "README's command for one test ran no test: $(tail -n 5 "$logs/user-one-test.log")"
echo "fresh-root: one test built and ran in $((SECONDS - step)) s"

# README's Install commands, as root where the first command built, as they are written: no
# answer is given to apt (standard input is /dev/null, so a question ends the command), and the
# package builds with this machine's jobs.
step=$SECONDS
# The two ways are either/or: the copy from source, checked right after it is installed, is
# removed by the command README gives for it before the package goes in, so that in the end
# only the package's copy is found.
runs_example() {
  in_root "$root" sh -c "cd /root/korvidel/examples && $1 daily.txt" >/dev/null ||
    fail "$1, installed as README says, does not run the example"
}
for command in "${install[@]}"; do
  echo "fresh-root: as root: $command"
  heartbeat fresh-root in_root "$root" env DEBIAN_FRONTEND=noninteractive \
    DEB_BUILD_OPTIONS="parallel=$jobs" \
    sh -c "cd /root/korvidel && $command" >>"$logs/install.log" 2>&1 || {
    tail -n 40 "$logs/install.log"
    fail "README's Install command failed: $command"
  }
  case $command in *'cmake --install'*) runs_example /usr/local/bin/korvidel ;; esac
done
grep -E 'tests passed' "$logs/install.log" || fail "the package was built without its tests"
runs_example /usr/bin/korvidel
left=$(find "$root/usr/local" ! -type d -path '*korvidel*' | sed "s|^$root||")
[ -z "$left" ] || fail "the copy from source is still installed beside the package: $left"
echo "fresh-root: installed as README says in $((SECONDS - step)) s"
echo "fresh-root: README's commands work on a fresh Debian 12 ($((SECONDS - started)) s)"
