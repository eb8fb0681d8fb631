# Manual pages, install layout and packages: lints every page in man/, installs with DESTDIR,
# builds the .deb and the .tar.gz and runs what they hold. As root on CI (a fresh machine) it
# also installs the .deb with dpkg and runs korvidel and man from PATH.
packages+=(cmake g++ make mandoc man-db groff-base dpkg-dev file faketime systemd)
stages+=(package)

# Run in a subshell, so that its traps and its exits stay its own.
stage_package() (
  local build=build/package
  local work
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT

  fail() {
    echo "package: $*" >&2
    exit 1
  }

  local pages=(man/*.[1-9])
  [ -e "${pages[0]}" ] || fail "no manual pages in man/"

  # Every page, its program (for section 1) and every example, as relative paths under a
  # prefix: the layout of the install tree and of both packages.
  expected_files() {
    local page name
    for page in "${pages[@]}"; do
      name=${page##*/}
      echo "share/man/man${name##*.}/$name"
      if [ "${name##*.}" = 1 ]; then echo "bin/${name%.1}"; fi
    done
    for page in examples/*; do echo "share/doc/korvidel/examples/${page##*/}"; done
    echo share/doc/korvidel/README.md
  }
  expected_files | sort >"$work/expected"
  grep -qx bin/korvidel "$work/expected" || fail "man/korvidel.1 is missing"

  # Compares a file list (relative to the prefix) read from stdin with the expected one.
  check_layout() {
    sort >"$work/actual"
    diff -u "$work/expected" "$work/actual" || fail "$1 does not hold the expected files"
  }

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
  local man_env=(env LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat)

  local version page
  for page in "${pages[@]}"; do
    mandoc -T lint -W warning "$page" || fail "$page: mandoc warnings"
    groff -ww -z -mandoc "$page" 2>"$work/groff.err"
    if [ -s "$work/groff.err" ]; then fail "$page: groff warnings: $(cat "$work/groff.err")"; fi
    "${man_env[@]}" man -P cat -l "$page" >"$work/page.txt" 2>"$work/page.err"
    check_rendered "man -l $page" "$work/page.txt" "$work/page.err"
  done

  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVIDEL_TESTS=OFF -DKORVIDEL_WERROR=ON
  cmake --build "$build" -j "$jobs"
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  [ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
  # A page that names a version in its footer names this one.
  for page in "${pages[@]}"; do
    if grep -E '^\.Os [^ ]+ [0-9]' "$page" | grep -qv " $version\$"; then
      fail "$page: its .Os line names another version than $version"
    fi
  done

  # Runs a korvidel binary on the shipped example: banner, today's date, status 0.
  check_run() {
    local what=$1
    shift
    local before after status=0
    before=$(date +%F)
    "$@" >"$work/run.out" 2>&1 || status=$?
    after=$(date +%F)
    [ "$status" -eq 0 ] || fail "$what: status $status: $(cat "$work/run.out")"
    grep -qx "KORVIDEL Version $version - .*" "$work/run.out" || fail "$what: no banner"
    grep -qx -e "Current Date: $before" -e "Current Date: $after" "$work/run.out" ||
      fail "$what: not today's date: $(grep 'Current Date' "$work/run.out")"
    grep -qx "Normal termination.  Thank-you for using KORVIDEL." "$work/run.out" ||
      fail "$what: no closing line"
  }

  # The shipped example on a few dates: what must run, and what must not.
  check_example_dates() {
    local what=$1
    shift
    local day must must_not lib
    # The library itself, not the faketime wrapper: the wrapper's named semaphores outlive a
    # killed run and then collide with a later process of the same number.
    lib=$(dpkg -L libfaketime | grep -m1 '/libfaketime\.so\.1$') || fail "no libfaketime"
    while IFS='|' read -r day must must_not; do
      TZ=UTC0 LD_PRELOAD="$lib" FAKETIME="@$day 12:00:00" "$@" >"$work/run.out" 2>&1 ||
        fail "$what on $day: status $?: $(cat "$work/run.out")"
      grep -q "^Executing 'echo $must" "$work/run.out" || fail "$what on $day: '$must' did not run"
      if grep -q -e "^Executing 'echo $must_not" -e 'This never runs' "$work/run.out"; then
        fail "$what on $day: a line of another date ran"
      fi
    done <<'EOF'
2026-12-25|Merry Christmas.|Happy new year
2027-01-01|Happy new year 2027.|Merry Christmas.
2027-01-02|Good day. This line runs every day.|First of the month
2027-06-01|First of the month|December
EOF
  }

  # Runs a korvidel-check binary on the shipped example on a fixed date, so that none of its
  # dated lines counts as past: no finding, and the day's commands in file order.
  check_checker() {
    local what=$1 example_file=$2 status=0
    shift 2
    "$@" --date 2026-12-25 "$example_file" >"$work/check.out" 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "$what: status $status: $(cat "$work/check.out")"
    diff -u - "$work/check.out" <<'EOF' || fail "$what: not the day's commands"
2026-12-25 Friday
  line 15: echo Good day. This line runs every day.
  line 18: echo Merry Christmas.
  line 24: echo December: the year is nearly over.
EOF
  }

  # The user units as shipped, pointed at the given binary when one is given.
  check_units() {
    local binary=$1 units="$work/units"
    rm -rf "$units" && mkdir -p "$units" "$work/runtime"
    cp examples/korvidel.service examples/korvidel.timer "$units/"
    local man=yes
    if [ -n "$binary" ]; then
      sed -i "s|^ExecStart=korvidel |ExecStart=$binary |" "$units/korvidel.service"
      man=no
    fi
    XDG_RUNTIME_DIR="$work/runtime" systemd-analyze verify --user --man="$man" \
      "$units/korvidel.service" "$units/korvidel.timer" || fail "systemd units do not verify"
  }

  # Install with DESTDIR under the default prefix.
  DESTDIR="$work/dest" cmake --install "$build"
  local prefix=usr/local
  (cd "$work/dest" && find . ! -type d | sed 's|^\./||') | sed "s|^$prefix/||" |
    check_layout "cmake --install"
  [ -x "$work/dest/$prefix/bin/korvidel" ] || fail "installed korvidel is not executable"
  for page in "${pages[@]}"; do
    cmp "$page" "$work/dest/$prefix/share/man/man${page##*.}/${page##*/}" ||
      fail "the installed ${page##*/} differs from $page"
  done
  check_run "installed korvidel" "$work/dest/$prefix/bin/korvidel" \
    "$work/dest/$prefix/share/doc/korvidel/examples/daily.txt"
  check_checker "installed korvidel-check" \
    "$work/dest/$prefix/share/doc/korvidel/examples/daily.txt" \
    "$work/dest/$prefix/bin/korvidel-check"

  # Both packages.
  cpack --config "$build/CPackConfig.cmake" -B "$work/pkg"
  local debs=("$work"/pkg/*.deb) tars=("$work"/pkg/*.tar.gz)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "not exactly one .deb: ${debs[*]}"
  [ ${#tars[@]} -eq 1 ] && [ -f "${tars[0]}" ] || fail "not exactly one .tar.gz: ${tars[*]}"
  local deb=${debs[0]}

  dpkg-deb -I "$deb"
  [ "$(dpkg-deb -f "$deb" Package)" = korvidel ] || fail ".deb: wrong package name"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail ".deb: version is not $version"
  dpkg-deb -f "$deb" Maintainer | grep -qE '^[^<]+ <[^>@]+@[^>]+>$' ||
    fail ".deb: the maintainer field is not a name and an address"
  dpkg-deb -f "$deb" Depends | grep -qE '(^|, )libc6( |,|$)' ||
    fail ".deb: libc6 is not among the dependencies"
  [ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 1 ] || fail ".deb: no long description"

  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' |
    check_layout "the .deb"
  tar -tzf "${tars[0]}" | grep -v '/$' | sed 's|^[^/]*/||' | check_layout "the .tar.gz"

  dpkg-deb -x "$deb" "$work/x"
  local binary="$work/x/usr/bin/korvidel" example="$work/x/usr/share/doc/korvidel/examples"
  file "$binary" | grep -q ', stripped' || fail ".deb: korvidel is not stripped"
  check_run "korvidel from the .deb" "$binary" "$example/daily.txt"
  check_example_dates "korvidel from the .deb" "$binary" "$example/daily.txt"
  check_units "$binary"
  file "$work/x/usr/bin/korvidel-check" | grep -q ', stripped' ||
    fail ".deb: korvidel-check is not stripped"
  check_checker "korvidel-check from the .deb" "$example/daily.txt" \
    "$work/x/usr/bin/korvidel-check"

  if [ "$(id -u)" -ne 0 ] || [ "${CI:-}" != true ]; then
    echo "package: not root with CI=true, so the .deb is not installed with dpkg"
    return 0
  fi

  # dpkg waits for no one; other installs on the same machine hold its lock for a while.
  dpkg_retry() {
    local _
    for _ in $(seq 60); do
      if "$@" >"$work/dpkg.out" 2>&1; then
        cat "$work/dpkg.out"
        return 0
      fi
      grep -q 'lock' "$work/dpkg.out" || break
      sleep 5
    done
    cat "$work/dpkg.out" >&2
    fail "$* failed"
  }

  if dpkg-query -W -f='${Status}' korvidel 2>/dev/null | grep -q 'install ok installed'; then
    fail "korvidel is installed already; installing the .deb needs a fresh machine"
  fi
  dpkg_retry dpkg -i "$deb"
  trap 'dpkg -r korvidel >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

  [ "$(command -v korvidel)" = /usr/bin/korvidel ] || fail "korvidel from PATH is not /usr/bin's"
  example=/usr/share/doc/korvidel/examples
  check_run "korvidel from PATH" korvidel "$example/daily.txt"
  check_example_dates "korvidel from PATH" korvidel "$example/daily.txt"
  [ "$(command -v korvidel-check)" = /usr/bin/korvidel-check ] ||
    fail "korvidel-check from PATH is not /usr/bin's"
  check_checker "korvidel-check from PATH" "$example/daily.txt" korvidel-check

  local manpage=/usr/share/man/man1/korvidel.1 name
  if [ ! -e "$manpage" ] && grep -qs 'path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
    echo "package: dpkg is told to leave out manual pages here, so man is not checked"
  else
    for page in "${pages[@]}"; do
      name=${page##*/}
      manpage=/usr/share/man/man${name##*.}/$name
      [ -e "$manpage" ] || fail "dpkg -i did not install $manpage"
      "${man_env[@]}" man -P cat "${name##*.}" "${name%.*}" >"$work/page.txt" 2>"$work/page.err"
      check_rendered "man ${name%.*}" "$work/page.txt" "$work/page.err"
      "${man_env[@]}" man -P cat -l "$manpage" >"$work/page.txt" 2>"$work/page.err"
      check_rendered "man -l $manpage" "$work/page.txt" "$work/page.err"
    done
    check_units ""
  fi

  dpkg_retry dpkg -r korvidel
  trap 'rm -rf "$work"' EXIT
  local left
  while read -r left; do
    [ ! -e "/usr/$left" ] || fail "dpkg -r left /usr/$left behind"
  done <"$work/expected"
)
