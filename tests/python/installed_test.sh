#!/bin/sh
# Runs the Python module's tests (test_canio.py) against an installed
# package: the Debian package python3-canio (scripts/consumer-test, after
# apt-get install) or any folder canio was installed into. The tests that
# need a build tree skip; the others must pass with canio imported from
# PACKAGE-DIR and the library and canio-info named.
# usage: tests/python/installed_test.sh PYTHON PACKAGE-DIR LIBRARY CANIO-INFO
#   e.g. tests/python/installed_test.sh /usr/bin/python3 /usr/lib/python3/dist-packages \
#          /usr/lib/x86_64-linux-gnu/libcanio.so.0 /usr/bin/canio-info
set -eu
[ $# -eq 4 ] || { sed -n 's/^# usage: /usage: /p' "$0" >&2; exit 2; }
cd "$(dirname "$0")"
exec env -u CANIO_TEST_CMAKE -u CANIO_TEST_BUILD -u CANIO_TEST_LAYOUT -u CANIO_TEST_NM \
  PYTHONPATH="$2" CANIO_TEST_PACKAGE_DIR="$2" CANIO_TEST_LIBRARY="$3" CANIO_TEST_INFO="$4" \
  "$1" -m unittest test_canio
