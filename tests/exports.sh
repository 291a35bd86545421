#!/bin/sh
# Checks that the shared library exports exactly the functions of the export
# list made from the public header (generated/exports.json in a build tree)
# and, for the DLL, that it needs system DLLs only.
# usage: exports.sh so|dll EXPORT-LIST LIBRARY
set -eu
mode=$1 list=$2 library=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 "$(dirname "$0")/../cmake/canio-exports.py" names "$list" | sort > "$tmp/declared"
if [ "$mode" = dll ]; then
  x86_64-w64-mingw32-objdump -p "$library" > "$tmp/dump"
  sed -n '/Ordinal\/Name Pointer/,/^$/p' "$tmp/dump" | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort > "$tmp/exported"
  grep 'DLL Name:' "$tmp/dump" | sed 's/.*DLL Name: //' | tr 'A-Z' 'a-z' | sort > "$tmp/needs"
  if grep -v -x -e kernel32.dll -e advapi32.dll -e msvcrt.dll "$tmp/needs"; then
    echo "FAIL: $library needs DLLs beyond kernel32, advapi32 and msvcrt (listed above)"
    exit 1
  fi
else
  # Every defined dynamic symbol, of any kind (functions, weak template
  # instances, data).
  nm -D --defined-only "$library" | awk '{ print $NF }' | sort > "$tmp/exported"
fi
if ! diff -u "$tmp/declared" "$tmp/exported"; then
  echo "FAIL: exports differ from the header (- declared only, + exported only)"
  exit 1
fi
echo "exports match the header: $(wc -l < "$tmp/declared") functions"
