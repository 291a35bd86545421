#!/bin/sh
# check-image.sh OBJDUMP DRIVER OBJECT...: fails when the driver image imports from
# anything but the kernel, or when one of its objects has constructors or
# destructors to run at load or unload (a driver has no runtime to run them).
set -eu
objdump=$1
image=$2
shift 2
imports=$($objdump -p "$image" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for dll in $imports; do
  case $dll in
    ntoskrnl.exe) ;;
    *) echo "$image imports from $dll: a driver may import from ntoskrnl.exe only" >&2; exit 1 ;;
  esac
done
for object in "$@"; do
  if $objdump -h "$object" | grep -Eq '[[:space:]]\.(ctors|dtors|init_array|fini_array|CRT\$)'; then
    echo "$object has static constructors or destructors; the driver cannot run them" >&2
    exit 1
  fi
done
