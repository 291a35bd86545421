# Sourced by wine-driver-setup and wine-driver-run, with descriptor 9 open
# on "$WINEPREFIX.lock": take_driver_prefix waits for the driver prefix's
# lock, at most CANIO_DRIVER_PREFIX_WAIT seconds when that is set, and exits
# with status 75 when another run holds it longer.
take_driver_prefix() {
  if [ -z "${CANIO_DRIVER_PREFIX_WAIT:-}" ]; then
    flock 9
  elif ! flock -w "$CANIO_DRIVER_PREFIX_WAIT" 9; then
    echo "the driver prefix $WINEPREFIX is busy: another run has held $WINEPREFIX.lock for more than $CANIO_DRIVER_PREFIX_WAIT s" >&2
    exit 75
  fi
}
