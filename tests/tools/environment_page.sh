#!/bin/sh
# Checks that a man page names every variable of docs/environment.txt, and
# has the sections of a library's page: ENVIRONMENT, FILES, EXIT STATUS
# (its tools') and SEE ALSO.
# usage: environment_page.sh ENVIRONMENT-TXT MAN-PAGE
set -eu
list=$1 page=$2
for variable in $(sed -n 's/^\([A-Z][A-Z0-9_]*\)=.*/\1/p' "$list"); do
  grep -q "^\.BI $variable= " "$page" || { echo "FAIL: $page does not describe $variable"; exit 1; }
done
for section in ENVIRONMENT FILES "EXIT STATUS" "SEE ALSO"; do
  grep -q -x -e ".SH $section" -e ".SH \"$section\"" "$page" || { echo "FAIL: $page has no section $section"; exit 1; }
done
echo "$page describes every variable of $list, with its ENVIRONMENT, FILES, EXIT STATUS and SEE ALSO"
