#!/usr/bin/env bash
# Manual pages, install layout and the Debian package: lints every page in man/, installs with
# DESTDIR and with another prefix, builds the .deb with dpkg-buildpackage in a copy of the tree
# and hands it to scripts/check-package (lintian, its files, the examples and, as root on CI,
# dpkg -i and -r); the completions in bash, zsh and fish (scripts/check-completions).
# packages: cmake g++ make mandoc man-db groff-base file binutils faketime systemd
# packages: build-essential dpkg-dev debhelper lintian libgtest-dev bash-completion pkg-config
# packages: zsh fish
# packages: dbus-daemon libnotify-bin python3-gi
# Debian's node and npm, unless the machine has its own:
# packages where node or npm is missing: nodejs npm
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${jobs:-$(nproc 2>/dev/null || echo 2)}
# shellcheck source=scripts/progress
. scripts/progress

build=build/package
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "package: $*" >&2
  exit 1
}

pages=(man/*.[1-9])
[ -e "${pages[0]}" ] || fail "no manual pages in man/"

# A rendered page: no complaint from the formatter, every section a user looks for, and no
# line that runs past the terminal.
check_rendered() {
  local what=$1 out=$2 err=$3 section
  if [ -s "$err" ]; then fail "$what: $(cat "$err")"; fi
  for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' ENVIRONMENT FILES EXAMPLES CAVEATS \
    'SEE ALSO'; do
    grep -qx "$section" "$out" || fail "$what: no $section section"
  done
  if LC_ALL=C.UTF-8 grep -nE '^.{81,}' "$out"; then fail "$what: lines wider than 80"; fi
}

for page in "${pages[@]}"; do
  mandoc -T lint -W warning "$page" || fail "$page: mandoc warnings"
  groff -ww -z -mandoc "$page" 2>"$work/groff.err"
  if [ -s "$work/groff.err" ]; then fail "$page: groff warnings: $(cat "$work/groff.err")"; fi
  env LC_ALL=C.UTF-8 MANWIDTH=80 man -P cat -l "$page" >"$work/page.txt" 2>"$work/page.err"
  check_rendered "man -l $page" "$work/page.txt" "$work/page.err"
done

# korvidel(1) shows the login lines and both crontab jobs as the examples hold them.
LC_ALL=C MANWIDTH=80 man -P cat -l man/korvidel.1 2>/dev/null | tr -s ' \n' '  ' \
  >"$work/page.flat"
while IFS= read -r snippet; do
  grep -qF -- "$snippet" "$work/page.flat" || fail "man/korvidel.1 does not show: $snippet"
done < <(
  grep -v '^#' examples/profile | tr -s ' \n' '  ' | sed 's/ $//'
  echo
  grep -E '^#?[0-9*]' examples/crontab | sed 's/^#//' | tr -s ' ' ' '
)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVIDEL_TESTS=OFF -DKORVIDEL_WERROR=ON \
  >/dev/null
heartbeat package cmake --build "$build" -j "$jobs" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
# A page that names a version in its footer names this one.
for page in "${pages[@]}"; do
  if grep -E '^\.Os [^ ]+ [0-9]' "$page" | grep -qv " $version\$"; then
    fail "$page: its .Os line names another version than $version"
  fi
done

# cmake --install with DESTDIR under the default prefix: every page, its program (for
# section 1), the docs, every example, the units and the completions.
prefix=usr/local
{
  for page in "${pages[@]}"; do
    name=${page##*/}
    echo "share/man/man${name##*.}/$name"
    if [ "${name##*.}" = 1 ]; then echo "bin/${name%.1}"; fi
  done
  (cd examples && find . -type f -printf 'share/doc/korvidel/examples/%P\n')
  printf '%s\n' share/doc/korvidel/README.md share/doc/korvidel/LICENSE \
    lib/systemd/user/korvidel.service lib/systemd/user/korvidel.timer \
    lib/systemd/user/korvidel-catchup.service lib/systemd/user/korvidel-catchup.timer \
    'lib/systemd/system/korvidel@.service' 'lib/systemd/system/korvidel@.timer' \
    'lib/systemd/user/korvidel-alert@.service' 'lib/systemd/system/korvidel-alert@.service' \
    libexec/korvidel/korvidel-alert \
    share/bash-completion/completions/korvidel-check share/zsh/site-functions/_korvidel-check \
    share/fish/vendor_completions.d/korvidel-check.fish \
    share/bash-completion/completions/korvidel-catchup share/zsh/site-functions/_korvidel-catchup \
    share/fish/vendor_completions.d/korvidel-catchup.fish share/korvidel/korvidel-check.schema.json
} | sort >"$work/expected"
grep -qx bin/korvidel "$work/expected" || fail "man/korvidel.1 is missing"
DESTDIR="$work/dest" cmake --install "$build" >/dev/null
(cd "$work/dest/$prefix" && find . ! -type d | sed 's|^\./||') | sort >"$work/actual"
[ "$(cd "$work/dest" && find . ! -type d | grep -cv "^\./$prefix/")" -eq 0 ] ||
  fail "cmake --install wrote outside $prefix"
diff -u "$work/expected" "$work/actual" ||
  fail "cmake --install does not install the expected files"
dest=$work/dest/$prefix
for page in "${pages[@]}"; do
  cmp "$page" "$dest/share/man/man${page##*.}/${page##*/}" ||
    fail "the installed ${page##*/} differs from $page"
done
for program in korvidel-check korvidel-catchup; do
  cmp "packaging/bash-completion/$program" "$dest/share/bash-completion/completions/$program" ||
    fail "the bash completion of $program differs"
  cmp "packaging/zsh/_$program" "$dest/share/zsh/site-functions/_$program" ||
    fail "the zsh completion of $program differs"
  cmp "packaging/fish/$program.fish" "$dest/share/fish/vendor_completions.d/$program.fish" ||
    fail "the fish completion of $program differs"
done
bash scripts/check-completions "$dest/bin/korvidel-check" "$dest/bin/korvidel-catchup" \
  "$dest/share"
bash scripts/check-examples "$dest/bin/korvidel" "$dest/bin/korvidel-check" \
  "$dest/share/doc/korvidel/examples"

# The units name korvidel where it was installed, also when another prefix is picked at
# install time; there, systemd-analyze finds it and verifies the units as installed.
grep -qx "ExecStart=/$prefix/bin/korvidel %E/korvidel/commands.txt" \
  "$dest/lib/systemd/user/korvidel.service" ||
  fail "korvidel.service does not run /$prefix/bin/korvidel"
other=$work/other
cmake --install "$build" --prefix "$other" >/dev/null
# The zsh completions follow the prefix given at install time too: Debian's zsh reads
# vendor-completions under /usr, site-functions under /usr/local only.
DESTDIR="$work/usr" cmake --install "$build" --prefix /usr >/dev/null
for program in korvidel-check korvidel-catchup; do
  [ -f "$work/usr/usr/share/zsh/vendor-completions/_$program" ] ||
    fail "cmake --install --prefix /usr does not put _$program in zsh/vendor-completions"
done
[ ! -e "$work/usr/usr/share/zsh/site-functions" ] ||
  fail "cmake --install --prefix /usr writes zsh/site-functions, which Debian's zsh does not read"
grep -qx "ExecStart=$other/bin/korvidel /etc/korvidel/%i.txt" \
  "$other/lib/systemd/system/korvidel@.service" ||
  fail "korvidel@.service does not follow the prefix given to cmake --install"
mkdir -p "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" systemd-analyze verify --user --man=no \
  "$other/lib/systemd/user/korvidel.service" "$other/lib/systemd/user/korvidel.timer" \
  "$other/lib/systemd/user/korvidel-catchup.service" \
  "$other/lib/systemd/user/korvidel-catchup.timer" \
  "$other/lib/systemd/user/korvidel-alert@.service" \
  >"$work/verify.out" 2>&1 || fail "the user units do not verify: $(cat "$work/verify.out")"
systemd-analyze verify --man=no "$other/lib/systemd/system/korvidel@.service" \
  "$other/lib/systemd/system/korvidel@.timer" "$other/lib/systemd/system/korvidel-alert@.service" \
  >>"$work/verify.out" 2>&1 ||
  fail "the system units do not verify: $(cat "$work/verify.out")"
[ ! -s "$work/verify.out" ] || fail "systemd-analyze verify: $(cat "$work/verify.out")"

# The Debian package, built in a copy of the tree: dpkg-buildpackage writes into the tree
# and into its parent directory. The copy holds what git knows of, less what is deleted.
copy=$work/deb/korvidel-$version
bash scripts/copy-tree "$copy"
# Debian's own compiler flags (dpkg-buildflags: hardening, -O2, its warnings), with every
# warning an error: the package builds as Debian would build it, and warning-free.
echo "package: dpkg-buildpackage -us -uc -b in $copy, with -Werror"
if ! (cd "$copy" && DEB_BUILD_OPTIONS="parallel=$jobs" DEB_CXXFLAGS_APPEND=-Werror \
  heartbeat package dpkg-buildpackage -us -uc -b >"$work/deb/build.log" 2>&1); then
  grep -E -B 2 -A 6 '(warning|error):' "$work/deb/build.log" | tail -n 80 ||
    tail -n 60 "$work/deb/build.log"
  fail "dpkg-buildpackage failed"
fi
# Each compile ran with Debian's flags and -Werror, or the build above proves nothing.
compile='(^|&& )/usr/bin/c\+\+ .* -c [^ ]+\.cpp$'
compiles=$(grep -cE "$compile" "$work/deb/build.log" || true)
[ "$compiles" -gt 0 ] || fail "no compiler command in the build log (not verbose?)"
werror=$(grep -E "$compile" "$work/deb/build.log" | grep -E -- ' -D_FORTIFY_SOURCE=[0-9]' |
  grep -cE -- ' -Werror( |$)' || true)
[ "$werror" -eq "$compiles" ] ||
  fail "$((compiles - werror)) of $compiles compiles lacked Debian's flags or -Werror"
echo "package: $compiles compiles with Debian's flags and -Werror, no warning"
if grep -E '(^|[: ])warning:' "$work/deb/build.log"; then
  fail "the package build warns"
fi
grep -E 'tests passed|^dpkg-deb: building' "$work/deb/build.log"
debs=("$work"/deb/korvidel_"$version"_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "not exactly one korvidel .deb: ${debs[*]}"
fi
heartbeat package bash scripts/check-package "${debs[0]}"
