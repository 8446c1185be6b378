#!/usr/bin/env bash
# Builds the package of the build directory $1, unpacks it into a scratch root, checks what it
# holds and declares, then makes a demo installation with the unpacked veldata and prints one
# run into its spool folder.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/talvorin_*_amd64.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no talvorin_<version>_amd64.deb was made"

root=$work/root
dpkg-deb -x "$deb" "$root"
for f in usr/bin/talvorin usr/bin/veldrane usr/bin/veldata \
         usr/share/man/man1/talvorin.1 usr/share/man/man1/veldrane.1 usr/share/man/man1/veldata.1 \
         usr/share/talvorin/kit/LOADPCL.BAT usr/share/talvorin/kit/PRINTERS.CFG \
         usr/share/talvorin/fonts/FONTS.json usr/share/talvorin/demo/OBITDATA.json \
         usr/share/doc/talvorin/README.md; do
  [ -e "$root/$f" ] || fail "the package lacks /$f"
done

# Every shared library the programs load is declared, so apt pulls it on a fresh machine.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libsqlite3 libncursesw6 libpq5 libstdc++6; do
  case "$depends" in *"$lib"*) ;; *) fail "Depends lacks $lib: $depends";; esac
done

version=$(dpkg-deb -f "$deb" Version)
for program in talvorin veldrane veldata; do
  out=$("$root/usr/bin/$program" --version)
  [ "$out" = "$program $version" ] || fail "$program --version says \"$out\", not \"$program $version\""
  "$root/usr/bin/$program" --help >/dev/null || fail "$program --help failed"
  grep -qE -- '(\\-|-)(\\-|-)version' "$root/usr/share/man/man1/$program.1" || fail "the manual page of $program lacks --version"
done

cd "$work"
"$root/usr/bin/veldata" demo office >/dev/null
"$root/usr/bin/veldata" print office --form "Memorial Folder - Two Cards Per Sheet" \
  --verse PSALM23 --name "Rosa Delgado" --copies 2 >"$work/print.log" 2>&1 ||
  { cat "$work/print.log" >&2; fail "the print run failed"; }
job=$(ls office/VELDRANE/SPOOL/ 2>/dev/null | head -n 1)
[ -n "$job" ] || fail "the print run spooled no job"
grep -aq "Rosa Delgado" "office/VELDRANE/SPOOL/$job" || fail "the spooled job does not print Rosa Delgado"
echo "package test: $(basename "$deb") unpacks, declares its libraries and prints"
