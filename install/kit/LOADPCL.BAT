#!/bin/sh
# LOADPCL.BAT PORT
#
# Sends the copies file and the two job files of the last print run, in that order and as one
# raw job, to the printer that VELDRANE/PRINTERS.CFG names for LPT<PORT>:
#   VELDRANE/DATA/COPIES.TXT, VELDRANE/DATA/PCLPRINT.TXT, VELDRANE/DATA/PCLVERSE.TXT
# with a printer set-up ahead of them and a printer reset (ESC E) after them. The sending is
# done by the program talvorin-send (installed beside talvorin; the program puts its own
# directory first on the PATH of the batch files it runs), which reads the map and builds the
# job exactly as the program's preview does, and reports every byte the printer took:
#   device (/dev/usb/lp0)  written with a time limit
#   socket:HOST[:PORT]     the printer's raw port, until the printer has every byte
#   cups:QUEUE             a raw job, whose state is read back from the queue
#   spool:DIRECTORY        a new numbered file JOBnnnnn.PCL
# A map line ending in "pjl" wraps the job in a PJL job and waits for the printer's report of
# the pages it printed.
#
# CLEARPRT.BAT runs this script as "LOADPCL.BAT --reset PORT", which sends a printer reset
# the same way instead of the job files.
#
# Exit status: 0 sent; 1 not (or not completely) sent; 2 bad use.
# LOADPCL_TIMEOUT: seconds a printer may take nothing before the send fails (120).
# LOADPCL_CONFIRM: seconds to wait for the printer's report of the job's end (20).
# TALVORIN_SEND: the sender to run, if not talvorin-send on the PATH.

set -u

me=LOADPCL.BAT
[ "${1-}" = "--reset" ] && me=CLEARPRT.BAT
fail() {
  printf '%s: %s\n%s: nothing was sent to the printer.\n' "$me" "$1" "$me" >&2
  [ -d VELDRANE/DATA ] && printf '%s\n' "$1" >VELDRANE/DATA/LOADPCL.ERR 2>/dev/null
  exit 1
}

# The installation this script sits in: the drive root is the directory above its VELDRANE/.
here=$(dirname -- "$0")
root=$(cd -- "$here/.." 2>/dev/null && pwd) || fail "cannot find the installation of $0."
cd -- "$root" || fail "cannot enter the installation directory $root."

sender=${TALVORIN_SEND:-talvorin-send}
command -v "$sender" >/dev/null 2>&1 ||
  fail "the sender $sender is not installed: put the directory of talvorin and talvorin-send on the PATH, or set TALVORIN_SEND."
exec "$sender" "$@"
