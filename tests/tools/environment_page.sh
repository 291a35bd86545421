#!/bin/sh
# Checks that a man page names every variable of docs/environment.txt.
# usage: environment_page.sh ENVIRONMENT-TXT MAN-PAGE
set -eu
list=$1 page=$2
for variable in $(sed -n 's/^\([A-Z][A-Z0-9_]*\)=.*/\1/p' "$list"); do
  grep -q "^\.BI $variable= " "$page" || { echo "FAIL: $page does not describe $variable"; exit 1; }
done
echo "$page describes every variable of $list"
