#!/bin/sh
# Writes FONTS.json, the demo installation's printer fonts, from the Adobe font metrics (AFM) of
# the URW base 35 fonts (Debian package fonts-urw-base35). The file is in the format of
# `veldata import DIR FONTS FONTS.json`; `veldata demo` loads it.
#
# Width of a slot in printer dots (1/300 inch) = round(AFM advance / 1000 x points / 72 x 300),
# half away from zero. The URW faces are metric-compatible with the faces the select commands
# ask the printer for: Nimbus Roman with Times (PCL typeface 4101, CG Times) and Nimbus Sans with
# Helvetica (PCL typeface 16602, Arial, which shares Helvetica's widths). Every font selects
# symbol set 10U (PC-8, code page 437), the code page the data files hold their texts in, so a
# letter such as "ë" prints as stored. PC-8 keeps codes 32..126 as ASCII, so code 39 is the
# straight apostrophe (AFM "quotesingle") and code 96 the grave accent (AFM "grave").
#
# Usage: make_width_tables.sh [AFM_DIR] > FONTS.json
set -eu
afm_dir=${1:-/usr/share/fonts/type1/urw-base35}

# number | AFM file | points | description (FON:Text03) | PCL select command after ESC "(10U" ESC
fonts='1|NimbusRoman-Regular|6|Times 6 pt multi-up text|(s1p6v0s0b4101T
2|NimbusRoman-Bold|10|Times Bold 10 pt multi-up|(s1p10v0s3b4101T
3|NimbusRoman-Italic|18|Times Italic 18 pt name|(s1p18v1s0b4101T
4|NimbusRoman-Regular|12|Times 12 pt body, verse|(s1p12v0s0b4101T
5|NimbusRoman-Regular|9|Times 9 pt card lines|(s1p9v0s0b4101T
6|NimbusSans-Bold|12|Helvetica Bold 12 pt|(s1p12v0s3b16602T
7|NimbusSans-Regular|9|Helvetica 9 pt|(s1p9v0s0b16602T
8|NimbusSans-Regular|12|Helvetica 12 pt|(s1p12v0s0b16602T'

# The glyph measured for each of the 92 width slots; "-" marks the two spare slots (width 0).
slots='A a B b C c D d E e F f G g H h I i J j K k L l M m N n O o P p Q q R r S s T t U u V v
W w X x Y y Z z one two three four five six seven eight nine zero period comma quotesingle colon
semicolon quotedbl space less exclam at numbersign asterisk plus equal hyphen underscore
parenleft bar slash bracketleft braceleft ampersand percent question asciitilde dollar
asciicircum - grave -'

first=1
echo "["
echo "$fonts" | while IFS='|' read -r number file points text select; do
  afm="$afm_dir/$file.afm"
  if [ ! -r "$afm" ]; then
    echo "make_width_tables.sh: cannot read $afm (install fonts-urw-base35)" >&2
    exit 1
  fi
  [ "$first" = 1 ] || echo ","
  first=0
  awk -v number="$number" -v points="$points" -v text="$text" -v select="$select" -v slots="$slots" '
    BEGIN { for (i = 32; i < 127; i++) ord[sprintf("%c", i)] = i }
    /^C / {
      wx = ""; name = ""
      n = split($0, part, ";")
      for (i = 1; i <= n; i++) {
        split(part[i], word, " ")
        if (word[1] == "WX") wx = word[2]
        if (word[1] == "N") name = word[2]
      }
      if (name != "") width[name] = wx
    }
    END {
      printf "  {\"Number\": %d, \"Byte02\": 0, \"Text03\": \"%s\",\n   \"Select\": [27, 40, 49, 48, 85, 27", number, text
      count = 6
      for (i = 1; i <= length(select); i++) { printf ", %d", ord[substr(select, i, 1)]; count++ }
      if (count > 25) { print "select command longer than 25 bytes" > "/dev/stderr"; exit 1 }
      for (; count < 25; count++) printf ", 32"
      printf "]"
      n = split(slots, glyph, /[ \n]+/)
      if (n != 92) { print "slot table has " n " entries, not 92" > "/dev/stderr"; exit 1 }
      for (k = 1; k <= 92; k++) {
        dots = 0
        if (glyph[k] != "-") {
          if (!(glyph[k] in width)) { print "no glyph " glyph[k] > "/dev/stderr"; exit 1 }
          dots = int((2 * width[glyph[k]] * points + 240) / 480)
        }
        printf ",%s\"Width_%d\": %d", (k % 8 == 1 ? "\n   " : " "), k, dots
      }
      printf "}"
    }' "$afm"
done
echo
echo "]"
