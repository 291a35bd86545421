#!/bin/sh
# Checks that the man page of canio-info is the one help2man makes from its
# --help (all but the date and the generator's comment), so that the two never drift apart.
# usage: man_page.sh CANIO-INFO MAN-PAGE VERSION
#        man_page.sh --write CANIO-INFO MAN-PAGE VERSION   rewrites the page
set -eu
write=no
if [ "$1" = --write ]; then
  write=yes
  shift
fi
tool=$1 page=$2 version=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
command -v help2man >/dev/null || { echo "FAIL: help2man is missing (apt-get install help2man)"; exit 1; }
help2man --no-info --version-string="$version" --name="list the CAN channels the canio library finds" \
  "$tool" > "$tmp/generated"
if [ "$write" = yes ]; then
  cp "$tmp/generated" "$page"
  exit 0
fi
grep -v -e '^\.TH ' -e '^\.\\"' "$tmp/generated" > "$tmp/expected"
grep -v -e '^\.TH ' -e '^\.\\"' "$page" > "$tmp/actual"
if ! diff -u --label "help2man of canio-info --help" --label "$page" "$tmp/expected" "$tmp/actual"; then
  echo "FAIL: the man page differs from canio-info --help; after changing the help, rewrite it:"
  echo "  $0 --write $tool $page $version"
  exit 1
fi
echo "the man page follows canio-info --help"
