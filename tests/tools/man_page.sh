#!/bin/sh
# Checks that the man page of a tool (canio-info, canio-trace) is the one
# help2man makes from its --help (all but the date and the generator's
# comment), so that the two never drift apart. NAME is the page's one-line
# description.
# usage: man_page.sh TOOL MAN-PAGE VERSION NAME
#        man_page.sh --write TOOL MAN-PAGE VERSION NAME   rewrites the page
set -eu
write=no
if [ "$1" = --write ]; then
  write=yes
  shift
fi
tool=$1 page=$2 version=$3 name=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
command -v help2man >/dev/null || { echo "FAIL: help2man is missing (apt-get install help2man)"; exit 1; }
help2man --no-info --version-string="$version" --name="$name" "$tool" > "$tmp/generated"
if [ "$write" = yes ]; then
  cp "$tmp/generated" "$page"
  exit 0
fi
grep -v -e '^\.TH ' -e '^\.\\"' "$tmp/generated" > "$tmp/expected"
grep -v -e '^\.TH ' -e '^\.\\"' "$page" > "$tmp/actual"
tool_name=$(basename "$tool")
if ! diff -u --label "help2man of $tool_name --help" --label "$page" "$tmp/expected" "$tmp/actual"; then
  echo "FAIL: the man page differs from $tool_name --help; after changing the help, rewrite it:"
  echo "  $0 --write $tool $page $version '$name'"
  exit 1
fi
echo "the man page follows $tool_name --help"
