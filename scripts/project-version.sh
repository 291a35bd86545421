# Sourced by the scripts that name the project's version: the one way they
# read it, from project() in CMakeLists.txt, the only place it is written.
# project_version [ROOT]: the version in the checkout at ROOT (default: the
# current folder).
project_version() {
  sed -n 's/^project(canio VERSION \([0-9.]*\).*/\1/p' "${1:-.}/CMakeLists.txt"
}
