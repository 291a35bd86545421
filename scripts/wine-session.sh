# Sourced by wine-driver-run and wine-driver-setup: what runs in the wine
# session of the driver's prefix ($WINEPREFIX), so that they stop a session
# only when nothing but wine's own processes is left in it, and never end a
# program they did not start.

# The processes of wine's session itself: the server, the services and the
# driver host that wine starts; anything else in a session is a program.
wine_session_process() {
  case $(printf '%s' "$1" | tr 'A-Z' 'a-z') in
    wineserver|wineserver64|services.exe|winedevice.exe|plugplay.exe|svchost.exe|rpcss.exe|explorer.exe|\
    conhost.exe|wineboot.exe|tabtip.exe|winemenubuilder.exe) return 0 ;;
  esac
  return 1
}

# wine_programs: "PID COMMAND" of each program of this user running in the
# prefix, one a line: every wine process (its executable wine's) whose
# WINEPREFIX (relative ones resolved from its working directory) is this
# prefix, but wine's own.
wine_programs() {
  prefix=$(cd "$WINEPREFIX" 2>/dev/null && pwd -P) || return 0
  # One grep finds the processes with a WINEPREFIX at all.
  for proc in $(grep -l -a 'WINEPREFIX=' /proc/[0-9]*/environ 2>/dev/null | sed 's|/environ$||'); do
    [ -O "$proc" ] || continue
    case $(readlink "$proc/exe" 2>/dev/null) in
      */wine*) ;;
      *) continue ;;
    esac
    theirs=$( (tr '\0' '\n' < "$proc/environ") 2>/dev/null | sed -n 's/^WINEPREFIX=//p' | head -n 1)
    [ -n "$theirs" ] || continue
    case $theirs in
      /*) ;;
      *) theirs=$(readlink "$proc/cwd" 2>/dev/null)/$theirs ;;
    esac
    [ "$(cd "$theirs" 2>/dev/null && pwd -P)" = "$prefix" ] || continue
    command=$( (tr '\0' ' ' < "$proc/cmdline") 2>/dev/null | sed 's/ *$//')
    [ -n "$command" ] || continue
    program=$(printf '%s\n' "${command%% *}" | sed 's|.*[\\/]||')
    wine_session_process "$program" || printf '%s %s\n' "${proc#/proc/}" "$command"
  done
}

# stop_wine_session WHO: ends the prefix's wine session when only wine's own
# processes are left in it; with a program running there it refuses, naming
# it, and exits 75.
stop_wine_session() {
  programs=$(wine_programs)
  if [ -n "$programs" ]; then
    echo "$1: a program runs in the wine prefix $WINEPREFIX, which a new session would end:" >&2
    printf '%s\n' "$programs" | sed 's/^/  pid /' >&2
    echo "$1: wait for it to end, or give this run a prefix of its own with CANIO_DRIVER_WINEPREFIX" >&2
    exit 75
  fi
  wineserver -k 8>&- 2>/dev/null || true
}

# hold_driver_prefix WHO [COMMAND...]: takes the prefix for this process
# (descriptor 8) until it exits, waiting CANIO_DRIVER_PREFIX_WAIT seconds for
# another run to end when that is set; else, or when the wait runs out, it
# refuses, naming the run that has it, and exits 75. A wine-driver-setup
# that wine-driver-run starts shares its hold.
hold_driver_prefix() {
  who=$1
  shift
  [ "${CANIO_DRIVER_PREFIX_HELD:-}" = "$WINEPREFIX" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 8>> "$WINEPREFIX.run.lock"
  if ! if [ -n "${CANIO_DRIVER_PREFIX_WAIT:-}" ]; then flock -w "$CANIO_DRIVER_PREFIX_WAIT" 8; else flock -n 8; fi; then
    echo "$who: the wine prefix $WINEPREFIX is in use by another run: $(cat "$WINEPREFIX.run" 2>/dev/null || echo unknown)" >&2
    echo "$who: wait for it to end, or give this run a prefix of its own with CANIO_DRIVER_WINEPREFIX" >&2
    exit 75
  fi
  echo "pid $$: $who $*" > "$WINEPREFIX.run"
  CANIO_DRIVER_PREFIX_HELD=$WINEPREFIX
  export CANIO_DRIVER_PREFIX_HELD
}
