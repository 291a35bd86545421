# Sourced by the scripts that build, test or pack. Each names what it needs
# with need_preset, need_build_tools, need_wine, need_command and need_file,
# then calls install_missing, which installs the Debian packages found
# missing when run as root with apt-get, else names them and stops.
# tests/scripts/need_packages.sh (run by scripts/test) checks that every
# script that configures a build asks for what that build needs first.
missing=""

# need_command COMMAND PACKAGE: PACKAGE is missing when COMMAND is not found.
need_command() {
  command -v "$1" >/dev/null || missing="$missing $2"
}

# need_file PATTERN PACKAGE: PACKAGE is missing when no file matches PATTERN.
need_file() {
  # shellcheck disable=SC2086 # PATTERN is a glob
  ls $1 >/dev/null 2>&1 || missing="$missing $2"
}

# What every build needs: CMake, Ninja, g++, python3 (the export list) and
# RapidJSON (the trace reader).
need_build_tools() {
  need_command cmake cmake
  need_command ninja ninja-build
  need_command g++ g++
  need_command python3 python3
  need_file /usr/include/rapidjson/document.h rapidjson-dev
}

# need_preset NAME: what configuring and building the CMake preset NAME
# needs (CMakePresets.json); running the Windows tests needs need_wine too.
need_preset() {
  need_build_tools
  case $1 in
    linux|linux-sanitize|linux-tsan)
      need_file /usr/include/gtest/gtest.h libgtest-dev
      # The Python module's test pip-installs it into a venv.
      need_file '/usr/lib/python3*/ensurepip/__init__.py' python3-venv
      need_command python3 python3 ;;
    windows)
      need_command x86_64-w64-mingw32-g++-posix mingw-w64
      need_file /usr/src/googletest googletest
      need_command python3 python3 ;;
    bench)
      # The instruction counts; the timings also need libbenchmark-dev.
      need_command python3 python3
      need_command valgrind valgrind
      need_file /usr/include/valgrind/callgrind.h valgrind ;;
    fuzz)
      need_command clang++ clang
      need_file '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' libclang-rt-dev ;;
    *)
      echo "need_preset: no preset $1" >&2
      exit 2 ;;
  esac
}

# What running the Windows programs needs: wine with its 64-bit loader.
need_wine() {
  need_command wine wine
  command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ] || missing="$missing wine64"
}

# install_missing [PACKAGE...]: installs the packages named and those found
# missing so far.
install_missing() {
  set -- "$@" $missing
  [ $# -gt 0 ] || return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "installing: $*"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
  else
    echo "missing packages: $*"
    echo "install them with: sudo apt-get install $*"
    exit 1
  fi
}

# build_jobs: how many jobs a build runs at once: CMAKE_BUILD_PARALLEL_LEVEL
# when set (as `cmake --build` takes it), else one a processor.
build_jobs() {
  case ${CMAKE_BUILD_PARALLEL_LEVEL:-} in
    '') nproc 2>/dev/null || echo 2 ;;
    *[!0-9]*|0*) echo "CMAKE_BUILD_PARALLEL_LEVEL must be a positive number, not \"$CMAKE_BUILD_PARALLEL_LEVEL\"" >&2
                 exit 2 ;;
    *) echo "$CMAKE_BUILD_PARALLEL_LEVEL" ;;
  esac
}

# What opening canio-trace's timeline in a real viewer needs
# (scripts/viewer-setup): Chromium, and node with npm for the viewer.
need_timeline_viewer() {
  need_command chromium chromium
  need_command node nodejs
  need_command npm npm
}
