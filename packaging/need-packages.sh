# Sourced by the packaging scripts. install_missing PACKAGE...: installs the
# given Debian packages when run as root with apt-get, else names them and
# stops.
install_missing() {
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
