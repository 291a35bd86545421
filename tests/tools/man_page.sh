#!/bin/sh
# Checks that a tool's man page is the one help2man makes from its --help and
# the include file beside the page (TOOL.h2m: the sections --help has not,
# ENVIRONMENT, EXIT STATUS, SEE ALSO, ...), all but the date and the
# generator's comment, so that the two never drift apart; and that it has
# the sections every page has.
# usage: man_page.sh TOOL MAN-PAGE VERSION DESCRIPTION
#        man_page.sh --write TOOL MAN-PAGE VERSION DESCRIPTION   rewrites the page
# `cmake --build build/linux --target man_pages` rewrites every tool's page.
set -eu
write=no
if [ "$1" = --write ]; then
  write=yes
  shift
fi
tool=$1 page=$2 version=$3 description=$4
name=$(basename "$tool")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
command -v help2man >/dev/null || { echo "FAIL: help2man is missing (apt-get install help2man)"; exit 1; }
include=${page%.1}.h2m
[ -f "$include" ] || { echo "FAIL: no $include beside $page (its ENVIRONMENT, EXIT STATUS and SEE ALSO)"; exit 1; }
help2man --no-info --include="$include" --version-string="$version" --name="$description" "$tool" > "$tmp/generated"
if [ "$write" = yes ]; then
  cp "$tmp/generated" "$page"
  exit 0
fi
grep -v -e '^\.TH ' -e '^\.\\"' "$tmp/generated" > "$tmp/expected"
grep -v -e '^\.TH ' -e '^\.\\"' "$page" > "$tmp/actual"
if ! diff -u --label "help2man of $name --help" --label "$page" "$tmp/expected" "$tmp/actual"; then
  echo "FAIL: the man page differs from $name --help; after changing the help, rewrite the pages with"
  echo "  cmake --build build/linux --target man_pages"
  exit 1
fi
for section in ENVIRONMENT '"EXIT STATUS"' '"SEE ALSO"'; do
  grep -qx "\.SH $section" "$page" || { echo "FAIL: $page has no section $section"; exit 1; }
done
echo "the man page follows $name --help and $(basename "$include")"
