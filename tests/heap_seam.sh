#!/bin/sh
# Checks that no object of the library's own code takes memory from the C or
# C++ heap directly: every heap block of the exports goes through the
# platform seam (platform::allocate and platform::release), where the
# allocation budgets count it and where tests make it fail; and the tracer
# and replay take theirs from the private heap only, so that a host's heap
# sees the same calls traced as untraced. The platform code itself, which
# stands behind the seam and the private heap, is not checked.
# usage: heap_seam.sh NM OBJECT...
set -eu
nm=$1
shift
# malloc, calloc, realloc and free, and every operator new and delete, also
# through a DLL import.
heap='^(__imp_)?(malloc|calloc|realloc|free|_Znw[a-zA-Z0-9_]*|_Zna[a-zA-Z0-9_]*|_Zdl[a-zA-Z0-9_]*|_Zda[a-zA-Z0-9_]*)$'
checked=0
found=""
for object in "$@"; do
  case $object in
    */src/platform/*) continue ;;
  esac
  checked=$((checked + 1))
  calls=$("$nm" -u "$object" | awk -v heap="$heap" '$NF ~ heap { print $NF }')
  for call in $calls; do found="$found
${object#*/CMakeFiles/}: $call"; done
done
if [ -n "$found" ]; then
  printf "%s\n" "${found#?}"
  echo "FAIL: the objects above call the heap directly, not through the platform seam"
  exit 1
fi
[ "$checked" -gt 0 ] || { echo "FAIL: no object to check"; exit 1; }
echo "none of the library's $checked objects calls the heap outside the platform seam"
