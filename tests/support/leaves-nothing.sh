#!/usr/bin/env bash
# Runs a test program (with a gtest filter) in a fresh temporary folder and fails when anything is
# left in that folder afterwards.
set -u
tmp=$(mktemp -d)
TMPDIR="$tmp" "$1" --gtest_filter="$2" >/dev/null 2>&1
rc=$?
left=$(find "$tmp" -mindepth 1 | head -5)
rm -rf "$tmp"
if [ $rc -ne 0 ]; then echo "the test program failed ($rc)"; exit 1; fi
if [ -n "$left" ]; then echo "left behind in the temporary folder:"; echo "$left"; exit 1; fi
exit 0
