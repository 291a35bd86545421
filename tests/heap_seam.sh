#!/bin/sh
# Checks that no object of the library's own code takes memory from the C or
# C++ heap directly: every heap block goes through the platform seam
# (platform::allocate and platform::release), where the allocation budgets
# count it and where tests make it fail. The platform code is not part of
# the archive checked.
# usage: heap_seam.sh NM ARCHIVE
set -eu
nm=$1 archive=$2
# malloc, calloc, realloc and free, and every operator new and delete, also
# through a DLL import.
heap='^(__imp_)?(malloc|calloc|realloc|free|_Znw[a-zA-Z0-9_]*|_Zna[a-zA-Z0-9_]*|_Zdl[a-zA-Z0-9_]*|_Zda[a-zA-Z0-9_]*)$'
found=$("$nm" -A -u "$archive" | awk -v heap="$heap" '$NF ~ heap { sub(/:[^:]*$/, "", $1); print $1 ": " $NF }')
if [ -n "$found" ]; then
  echo "$found"
  echo "FAIL: the objects above call the heap directly, not through the platform seam"
  exit 1
fi
echo "no object of $(basename "$archive") calls the heap outside the platform seam"
