#!/usr/bin/env bash
# Sourced by the Windows tests after their fail(): sets wine to Wine's 64-bit loader and
# wineserver to its server, which Debian's wine64 package puts outside PATH on some installs.
wine=$(command -v wine64 || command -v wine || true)
[ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64
[ -n "$wine" ] || fail "Wine is not installed (Debian package wine64)"
wineserver="$(dirname "$wine")/wineserver"
[ -x "$wineserver" ] || wineserver=$(command -v wineserver) || fail "wineserver not found"
