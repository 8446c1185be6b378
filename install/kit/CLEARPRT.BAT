#!/bin/sh
# CLEARPRT.BAT PORT
#
# Sends a printer reset (ESC E) to the printer that VELDRANE/PRINTERS.CFG names for LPT<PORT>,
# the same way LOADPCL.BAT sends a print job (it does the sending).
here=$(dirname -- "$0")
exec sh "$here/LOADPCL.BAT" --reset "$@"
