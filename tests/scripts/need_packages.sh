#!/bin/sh
# Checks that every script in scripts/ that configures a build first asks
# scripts/need-packages.sh for what that build needs and installs it: each
# `cmake --preset NAME` comes after `need_preset NAME` and each `cmake -S`
# after need_build_tools or a need_preset, with install_missing between
# them, all after sourcing need-packages.sh. Also that need_preset knows
# every configure preset of CMakePresets.json, and that every build's jobs
# honour CMAKE_BUILD_PARALLEL_LEVEL (build_jobs).
# usage: tests/scripts/need_packages.sh   (from anywhere; scripts/test runs it)
set -eu
cd "$(dirname "$0")/../.."
failed=0

checked=0
for script in scripts/*; do
  [ "$script" = scripts/need-packages.sh ] && continue
  grep -q -E 'cmake (--preset|-S) ' "$script" || continue
  checked=$((checked + 1))
  # One message per configure step that is not prepared; `cmake --build
  # --preset` and `ctest --preset` build and test what was configured.
  if ! awk -v script="$script" '
    /^\. scripts\/need-packages\.sh$/ { sourced = NR }
    /^ *need_build_tools( |$)/ { any_need = NR }
    /^ *need_preset [A-Za-z0-9_-]+( |$)/ { any_need = NR; match($0, /need_preset [A-Za-z0-9_-]+/); need[substr($0, RSTART + 12, RLENGTH - 12)] = NR }
    /^ *install_missing( |$)/ { installed = NR }
    function check(what, asked) {
      if (!sourced) { printf "FAIL: %s:%d configures %s without sourcing scripts/need-packages.sh first\n", script, NR, what; bad = 1 }
      else if (!asked) { printf "FAIL: %s:%d configures %s without asking need-packages.sh for it first\n", script, NR, what; bad = 1 }
      else if (installed < asked) { printf "FAIL: %s:%d configures %s without install_missing after asking for it\n", script, NR, what; bad = 1 }
    }
    /cmake --preset [A-Za-z0-9_-]+/ {
      match($0, /cmake --preset [A-Za-z0-9_-]+/)
      preset = substr($0, RSTART + 15, RLENGTH - 15)
      check("the preset " preset, need[preset])
    }
    /cmake -S / { check("a build with cmake -S", any_need) }
    END { exit bad }' "$script"; then
    failed=1
  fi
done
[ "$checked" -gt 0 ] || { echo "FAIL: no script in scripts/ configures a build: the check looks for the wrong thing"; failed=1; }

# need_preset knows every configure preset.
presets=$(sed -n '/"configurePresets"/,/"buildPresets"/s/^      "name": "\([^"]*\)".*/\1/p' CMakePresets.json)
[ -n "$presets" ] || { echo "FAIL: no configure preset found in CMakePresets.json"; failed=1; }
for preset in $presets; do
  if ! (. scripts/need-packages.sh && need_preset "$preset") >/dev/null 2>&1; then
    echo "FAIL: need_preset does not know the preset $preset of CMakePresets.json"
    failed=1
  fi
done

# Every build's parallel jobs honour CMAKE_BUILD_PARALLEL_LEVEL: a script
# names its jobs through build_jobs, never by counting processors itself.
for script in scripts/*; do
  [ "$script" = scripts/need-packages.sh ] && continue
  if grep -n -E 'nproc|getconf _NPROCESSORS' "$script"; then
    echo "FAIL: $script counts the processors itself: take build_jobs of scripts/need-packages.sh"
    failed=1
  fi
  if grep -n -E '(cmake --build|ctest|ninja|make)( .*)? -j *[0-9]' "$script"; then
    echo "FAIL: $script fixes its jobs: take build_jobs of scripts/need-packages.sh"
    failed=1
  fi
done
for case in "3 3" "12 12" "x FAIL" "0 FAIL" "-1 FAIL"; do
  given=${case% *} expected=${case#* }
  got=$(. scripts/need-packages.sh && CMAKE_BUILD_PARALLEL_LEVEL=$given build_jobs 2>/dev/null) || got=FAIL
  [ "$got" = "$expected" ] || { echo "FAIL: build_jobs with CMAKE_BUILD_PARALLEL_LEVEL=$given gives $got, not $expected"; failed=1; }
done
[ "$(env -u CMAKE_BUILD_PARALLEL_LEVEL sh -c '. scripts/need-packages.sh; build_jobs')" = "$(nproc)" ] ||
  { echo "FAIL: build_jobs without CMAKE_BUILD_PARALLEL_LEVEL is not one job a processor"; failed=1; }
[ "$failed" = 0 ] || exit 1
echo "$checked scripts configure builds, each after installing what it needs; need_preset knows" \
  "$(echo "$presets" | wc -w) presets"
