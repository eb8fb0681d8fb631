#!/usr/bin/env bash
# The checks that need no build, first, so that a slip of form fails in seconds: clang-format on
# every C and C++ file, shellcheck on every shell script, no trailing white space or missing
# final newline in any text file, the manual pages free of mandoc's warnings, and every line
# and display of them within 80 columns (scripts/check-man-displays).
# packages: git clang-format shellcheck mandoc groff-base
set -euo pipefail
cd "$(dirname "$0")/../.."

failed=0
fail() {
  echo "00-lint: $*" >&2
  failed=1
}

mapfile -t sources < <(git ls-files -- '*.c' '*.h' '*.cpp' '*.h.in')
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  fail "clang-format would change the files above (clang-format -i FILE mends them)"
fi

# Shell scripts by their first line: some have no .sh ending (scripts/test, bench/run). The
# profile snippet is sourced by a POSIX shell and has no first line of its own; it reads the
# stamp on purpose while the stamp is open as its lock (SC2094), and users copy it as it is, so
# the exception is made here rather than in a comment of the snippet.
scripts=()
while IFS= read -r file; do
  case $(head -n 1 "$file") in
    '#!'*sh*) scripts+=("$file") ;;
  esac
done < <(git ls-files | grep -v -E '^(fuzz/(check-)?corpus|tests/golden)/')
if ! shellcheck "${scripts[@]}" || ! shellcheck --shell=sh --exclude=SC2094 examples/profile; then
  fail "shellcheck finds the faults above"
fi

# Text files only: binary seeds of the fuzzers and the golden texts, which hold korvidel's fixed
# output byte for byte, are what they must be.
while IFS= read -r file; do
  [ -s "$file" ] || continue
  grep -Iq . "$file" || continue
  if grep -nE '[[:blank:]]+$' "$file" >/dev/null; then
    fail "$file: trailing white space on line(s) $(grep -nE '[[:blank:]]+$' "$file" | cut -d: -f1 | head -n 5 | tr '\n' ' ')"
  fi
  [ -z "$(tail -c 1 "$file")" ] || fail "$file: no newline at its end"
done < <(git ls-files | grep -v -E '^(fuzz/(check-)?corpus|tests/golden)/|\.patch$')

if ! bash scripts/check-man-displays >/dev/null; then
  fail "a line or display of a manual page does not fit in 80 columns (above)"
fi
for page in man/*.[1-9]; do
  mandoc -T lint -W warning "$page" || fail "$page: mandoc warns of the above"
done

[ "$failed" -eq 0 ] || exit 1
echo "00-lint: form of every source, script and text file is clean"
