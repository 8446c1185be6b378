#!/bin/sh
# LOADPCL.BAT PORT
#
# Sends the copies file and the two job files of the last print run, in that order and as one
# raw job, to the printer that VELDRANE/PRINTERS.CFG names for LPT<PORT>:
#   VELDRANE/DATA/COPIES.TXT, VELDRANE/DATA/PCLPRINT.TXT, VELDRANE/DATA/PCLVERSE.TXT
# Ahead of them goes a printer set-up, after them a printer reset (ESC E):
#   ESC &l<d>O   the orientation of the page job's first text (the digit d, 0 to 3, of its first
#                ESC &l<d>O; 0 when there is none), so no orientation change comes inside the
#                job (a change resets the line spacing)
#   ESC &l0L     perforation skip off
#   ESC &l0C     line spacing 0: the line feeds between the job's text lines move nothing
# The reset leaves the printer at its defaults for the next job of any program. The program's
# preview builds the same bytes by the same rule (printer/job_stream.cpp).
# It works on the installation it sits in (the drive root is the directory above the script's
# own VELDRANE/ directory), whatever the current directory.
#
# CLEARPRT.BAT runs this script as "LOADPCL.BAT --reset PORT", which sends a printer reset
# (ESC E) the same way instead of the job files.
#
# Exit status: 0 sent; 1 nothing sent (missing file, bad map, unreachable printer); 2 bad use.
# Nothing read from the map is ever run as a command: every value stays one quoted argument.
#
# Sending to a printer device or a network printer (socket:HOST[:PORT], with nc from Debian's
# netcat-openbsd) gives up after LOADPCL_TIMEOUT seconds (120 unless set), so a printer that
# stops taking data never holds the program for ever.

set -u
umask 022

me=LOADPCL.BAT
mode=load
if [ "${1-}" = "--reset" ]; then
  me=CLEARPRT.BAT
  mode=reset
  shift
fi

say() { printf '%s: %s\n' "$me" "$*" >&2; }
# The reason of a failure is also kept in VELDRANE/DATA/LOADPCL.ERR, for the program to show
# once the terminal is its own again; a run that sends removes it.
errfile=''
# fail [STATUS] MESSAGE
fail() {
  status=1
  case $1 in [0-9]) status=$1; shift ;; esac
  say "$*"
  say "nothing was sent to the printer."
  [ -z "$errfile" ] || printf '%s\n' "$*" >"$errfile" 2>/dev/null
  exit "$status"
}

here=$(dirname -- "$0")
root=$(cd -- "$here/.." 2>/dev/null && pwd) || fail "cannot find the installation of $0."
cd -- "$root" || fail "cannot enter the installation directory $root."
[ -d VELDRANE/DATA ] ||
  fail "no VELDRANE/DATA directory in $root; $me belongs in the installation's VELDRANE directory."
errfile=VELDRANE/DATA/LOADPCL.ERR
rm -f -- "$errfile"

[ $# -eq 1 ] || fail 2 "usage: $me PORT   (PORT = printer port number, 1 to 9)"
port=$1
case $port in
  [1-9]) ;;
  *) fail 2 "the printer port must be a number from 1 to 9, not '$port'." ;;
esac

map=VELDRANE/PRINTERS.CFG
mapname='\VELDRANE\PRINTERS.CFG'
cr=$(printf '\r')
# Temporary files of this run, removed on every exit.
reset_tmp=''
setup_tmp=''
job_tmp=''
part_tmp=''
map_tmp=''
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  for t in "$reset_tmp" "$setup_tmp" "$job_tmp" "$part_tmp" "$map_tmp"; do
    [ -z "$t" ] || rm -f -- "$t"
  done
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

# Blanks and tabs around a value do not count.
trim() {
  t=$1
  t=${t#"${t%%[![:blank:]]*}"}
  t=${t%"${t##*[![:blank:]]}"}
  printf '%s' "$t"
}

bad_line() { fail "$mapname line $lineno: $*"; }

# The map: "LPTn=<target>" lines, '#' comment lines and blank lines. Every line is checked,
# and one malformed line makes the whole map unusable: a port is never guessed.
kind=
target=
tcp_port=
# Control bytes but Tab: a line holding one is malformed (the shell would drop a NUL unseen, so
# NULs are read as byte 1).
controls=$(printf '\001\002\003\004\005\006\007\010\013\014\015\016\017\020\021\022\023\024\025\026\027\030\031\032\033\034\035\036\037\177')
if [ -e "$map" ]; then
  [ -r "$map" ] || fail "cannot read $mapname (check its permissions)."
  map_tmp=$(mktemp "${TMPDIR:-/tmp}/loadpcl.XXXXXX") || fail "cannot create a temporary file."
  LC_ALL=C tr '\000' '\001' <"$map" >"$map_tmp" || fail "cannot read $mapname."
  lineno=0
  seen=' '
  while IFS= read -r line || [ -n "$line" ]; do
    lineno=$((lineno + 1))
    line=${line%"$cr"}
    case $line in
      *[$controls]*)
        bad_line "the line holds a control byte (a NUL, an Escape or another byte below 32 but Tab); write the line again as plain text." ;;
    esac
    line=$(trim "$line")
    case $line in
      '' | '#'*) continue ;;
      *=*) ;;
      *) bad_line "expected LPTn=<target>, found '$line'." ;;
    esac
    key=$(trim "${line%%=*}")
    value=$(trim "${line#*=}")
    case $key in
      [Ll][Pp][Tt][1-9]) n=${key#???} ;;
      *) bad_line "'$key' is not a printer port (LPT1 to LPT9)." ;;
    esac
    case $seen in
      *" $n "*) bad_line "LPT$n is set a second time." ;;
    esac
    seen="$seen$n "
    case $value in
      '') bad_line "no printer target after 'LPT$n='." ;;
      [Oo][Ff][Ff][Ll][Ii][Nn][Ee]) k=offline v= ;;
      [Cc][Uu][Pp][Ss]:*)
        k=cups v=$(trim "${value#?????}")
        [ -n "$v" ] || bad_line "'cups:' needs a queue name (cups:QUEUE)." ;;
      [Ss][Oo][Cc][Kk][Ee][Tt]:*)
        k=socket v=$(trim "${value#???????}")
        # HOST, HOST:PORT, [IPV6] or [IPV6]:PORT; host names of letters, digits, '.', '-', '_'.
        socket_bad="'socket:' needs a host name or address and, if not 9100, a port from 1 to 65535 (socket:HOST or socket:HOST:PORT)."
        case $v in
          \[*\]) h=${v#?}; h=${h%?}; p=9100 ;;
          \[*\]:*) h=${v#?}; h=${h%%]*}; p=${v##*]:} ;;
          *:*) h=${v%%:*}; p=${v#*:} ;;
          *) h=$v; p=9100 ;;
        esac
        case $v in
          \[*) case $h in '' | *[!0-9A-Fa-f:.]*) bad_line "$socket_bad" ;; esac ;;
          *) case $h in '' | [-.]* | *[!A-Za-z0-9._-]*) bad_line "$socket_bad" ;; esac ;;
        esac
        case $p in '' | *[!0-9]* | ??????*) bad_line "$socket_bad" ;; esac
        [ "$p" -ge 1 ] && [ "$p" -le 65535 ] || bad_line "$socket_bad"
        v="$h $p" ;;
      [Ss][Pp][Oo][Oo][Ll]:*)
        k=spool v=$(trim "${value#??????}")
        [ -n "$v" ] || bad_line "'spool:' needs a directory (spool:\\VELDRANE\\SPOOL\\)." ;;
      /*) k=device v=$value ;;
      *) bad_line "unknown printer target '$value' (use a device such as /dev/usb/lp0, cups:QUEUE, socket:HOST, spool:DIRECTORY or offline)." ;;
    esac
    if [ "$n" = "$port" ]; then
      kind=$k
      target=$v
      if [ "$k" = socket ]; then
        target=${v% *}
        tcp_port=${v##* }
      fi
    fi
  done <"$map_tmp"
  [ -n "$kind" ] || fail "$mapname does not name a printer for LPT$port."
else
  # No map: the usual device of this port, if one is there.
  n=$((port - 1))
  for d in "/dev/usb/lp$n" "/dev/lp$n"; do
    if [ -c "$d" ]; then
      kind=device
      target=$d
      break
    fi
  done
  [ -n "$kind" ] ||
    fail "no $mapname and no printer device (/dev/usb/lp$n, /dev/lp$n) for LPT$port."
fi

# What to send; every file must be there before anything goes out.
if [ "$mode" = reset ]; then
  reset_tmp=$(mktemp "${TMPDIR:-/tmp}/clearprt.XXXXXX") || fail "cannot create a temporary file."
  printf '\033E' >"$reset_tmp" || fail "cannot write the temporary file $reset_tmp."
  set -- "$reset_tmp"
else
  set -- VELDRANE/DATA/COPIES.TXT VELDRANE/DATA/PCLPRINT.TXT VELDRANE/DATA/PCLVERSE.TXT
  for f in "$@"; do
    [ -f "$f" ] || fail "the job file $f is missing; start a print run first."
    [ -r "$f" ] || fail "cannot read the job file $f (check its permissions)."
  done
  esc=$(printf '\033')
  first=$(LC_ALL=C grep -a -o -m 1 "$esc&l[0-3]O" VELDRANE/DATA/PCLPRINT.TXT 2>/dev/null | head -n 1)
  orientation=${first#???}
  orientation=${orientation%O}
  case $orientation in [0-3]) ;; *) orientation=0 ;; esac
  setup_tmp=$(mktemp "${TMPDIR:-/tmp}/loadpcl.XXXXXX") || fail "cannot create a temporary file."
  reset_tmp=$(mktemp "${TMPDIR:-/tmp}/loadpcl.XXXXXX") || fail "cannot create a temporary file."
  printf '\033&l%sO\033&l0L\033&l0C' "$orientation" >"$setup_tmp" ||
    fail "cannot write the temporary file $setup_tmp."
  printf '\033E' >"$reset_tmp" || fail "cannot write the temporary file $reset_tmp."
  set -- "$setup_tmp" "$@" "$reset_tmp"
fi

wait=${LOADPCL_TIMEOUT:-120}
case $wait in '' | *[!0-9]* | 0) wait=120 ;; esac

case $kind in
  offline)
    fail "LPT$port is set to 'offline' in $mapname." ;;

  device)
    [ -e "$target" ] ||
      fail "the printer device $target of LPT$port does not exist (is the printer connected and on?)."
    [ ! -d "$target" ] || fail "the printer device $target of LPT$port is a directory."
    # A FIFO would hold the run until something reads it, and a plain file only collects jobs.
    [ -c "$target" ] ||
      fail "the printer device $target of LPT$port is not a character device (a FIFO or a plain file is no printer); name the printer's device, such as /dev/usb/lp0, or spool:DIRECTORY to keep the jobs as files."
    [ -w "$target" ] || fail "cannot write to the printer device $target (check its permissions)."
    # The device is opened inside the timed command, so a device that blocks on open times out too.
    timeout "$wait" sh -c 'exec cat -- "$@" >>"$0"' "$target" "$@"
    status=$?
    [ "$status" -ne 124 ] || fail "the printer device $target of LPT$port did not take the job within $wait seconds (is the printer on-line?)."
    [ "$status" -eq 0 ] || fail "sending to $target failed."
    printf '%s: sent to LPT%s (%s).\n' "$me" "$port" "$target" ;;

  socket)
    command -v nc >/dev/null 2>&1 || fail "the 'nc' command is not installed (package netcat-openbsd)."
    job_tmp=$(mktemp "${TMPDIR:-/tmp}/loadpcl.XXXXXX") || fail "cannot create a temporary file."
    cat -- "$@" >"$job_tmp" || fail "cannot write the temporary file $job_tmp."
    # -N ends the connection once the job is sent; -w gives up on a connection or a printer that
    # stops taking data.
    timeout "$wait" nc -N -w "$wait" -- "$target" "$tcp_port" <"$job_tmp" >/dev/null
    status=$?
    [ "$status" -ne 124 ] || fail "the network printer $target port $tcp_port of LPT$port did not take the job within $wait seconds."
    [ "$status" -eq 0 ] || fail "cannot send to the network printer $target port $tcp_port of LPT$port (is it on and on the network?)."
    printf '%s: sent to LPT%s (%s port %s).\n' "$me" "$port" "$target" "$tcp_port" ;;

  cups)
    command -v lp >/dev/null 2>&1 || fail "the 'lp' command is not installed (package cups-client)."
    job_tmp=$(mktemp "${TMPDIR:-/tmp}/loadpcl.XXXXXX") || fail "cannot create a temporary file."
    cat -- "$@" >"$job_tmp" || fail "cannot write the temporary file $job_tmp."
    lp -d "$target" -o raw -- "$job_tmp" >/dev/null ||
      fail "the print queue '$target' of LPT$port did not take the job (does it exist and accept jobs?)."
    printf '%s: sent to LPT%s (queue %s).\n' "$me" "$port" "$target" ;;

  spool)
    # A DOS path of the installation: "\" is "/", a drive letter is dropped, and the name is
    # taken from the drive root.
    # shellcheck disable=SC1003  # a lone backslash, not an escaped quote
    dir=$(printf '%s' "$target" | tr '\\' '/')
    case $dir in [A-Za-z]:*) dir=${dir#??} ;; esac
    while :; do case $dir in /*) dir=${dir#/} ;; *) break ;; esac; done
    [ -n "$dir" ] || dir=.
    dir=${dir%/}
    if [ ! -d "$dir" ]; then
      mkdir -- "$dir" 2>/dev/null ||
        fail "the spool directory $dir of LPT$port does not exist and cannot be created."
    fi
    [ -w "$dir" ] || fail "the spool directory $dir of LPT$port is not writable."
    part_tmp=$(mktemp "$dir/.JOBXXXXXX") || fail "cannot write in the spool directory $dir."
    part=$part_tmp
    cat -- "$@" >"$part" || fail "cannot write in the spool directory $dir."
    chmod 644 "$part" 2>/dev/null
    # The next number after the highest one there. A name is taken with a hard link (or, where
    # the file system has none, a no-clobber create), so an earlier job is never overwritten,
    # not even by a run that starts at the same moment.
    last=0
    for f in "$dir"/JOB[0-9][0-9][0-9][0-9][0-9].PCL; do
      [ -e "$f" ] || continue
      num=${f##*/JOB}
      num=${num%.PCL}
      num=${num#"${num%%[!0]*}"}
      [ "${num:-0}" -le "$last" ] || last=$num
    done
    next=$((last + 1))
    name=
    while [ "$next" -le 99999 ]; do
      try=$dir/$(printf 'JOB%05d.PCL' "$next")
      if ln -- "$part" "$try" 2>/dev/null; then
        name=$try
        break
      fi
      if [ ! -e "$try" ] && (set -C; cat -- "$part" >"$try") 2>/dev/null; then
        name=$try
        break
      fi
      next=$((next + 1))
    done
    [ -n "$name" ] || fail "the spool directory $dir holds job number 99999; empty it first."
    printf '%s: sent to LPT%s (%s).\n' "$me" "$port" "$name" ;;
esac
rm -f -- "$errfile"
exit 0
