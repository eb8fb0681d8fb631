#!/usr/bin/env bash
# Hardening, third part: a minute of fuzzing, shared by the reader with the line decision and
# korvidel-check's whole check of a file (scripts/fuzz runs longer on request).
# packages: cmake make clang libclang-rt-14-dev
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/fuzz 60
