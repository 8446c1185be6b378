#!/bin/sh
# Writes FONTS.json, the demo installation's printer fonts, in the format of
# `veldata import DIR FONTS FONTS.json`; `veldata demo` loads it.
#
# The fonts, their faces and sizes are listed in entry/font_table.cpp. Each font's select command
# names a resident face by its PCL typeface number (Times New Roman 16901, Arial 16602) and
# symbol set 10U (PC-8, code page 437, the code page of the data files); its widths come from the
# file that carries that face's advance widths (Liberation Serif and Sans from fonts-liberation),
# rounded to whole dots as the records program's "Fill widths from a font file" rounds them, so
# a line's sum stays within a dot of the printed line per 10 characters.
#
# Usage: install/fonts/make_width_tables.sh [BUILD_DIR] > install/fonts/FONTS.json
set -eu
build=${1:-build/release}
maker="$build/bin/widthtables"
if [ ! -x "$maker" ]; then
  echo "make_width_tables.sh: $maker is not built (cmake --build $build --target widthtables)" >&2
  exit 1
fi
exec "$maker"
