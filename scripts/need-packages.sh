# Sourced by the scripts that build, test or pack. Each names what it needs
# with need_command and need_file, then calls install_missing, which installs
# the Debian packages found missing when run as root with apt-get, else names
# them and stops.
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
