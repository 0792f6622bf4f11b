#!/usr/bin/env bash
# A beacon list saved in UTF-8, with and without the byte-order mark an
# editor may put before it, and the same list in code page 850, as a user
# meets them: the real binary in tmux, V pressed in the menu, the data
# base view read back cell by cell. Each shows the letters typed, one
# cell each, the flags of the first record whole and the timetable in its
# columns. The binary never gets the right to set this machine's clock.
set -euo pipefail

bin=${VELMARIS_BIN:?VELMARIS_BIN must name the binary}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR must name the source tree}
sample=$source_dir/data/velmaris.cfg
export TZ=UTC LC_ALL=C.UTF-8

# shellcheck source=../tmux_lib.sh
source "$source_dir/tests/tmux_lib.sh"
tmux_setup encoding
work=$TMUX_WORK

# write_list DIR START RECORD VERSION: a list in DIR whose first record
# and data version are given as printf formats (21 and 28 blanks fill
# them to 40 characters), START before everything, lines 2-18 the
# sample's.
write_list() {
  mkdir -p "$1"
  {
    printf "$2"
    printf "\"$3%21s\"\r\n" ''
    sed -n '2,18p' "$sample"
    printf "\"$4%28s\"\r\n" ''
  } >"$1/velmaris.cfg"
}
write_list "$work/utf8" '' 'yyyyy Qu\xc3\xa9bec VE2XYZ' 'K\xc3\xb6ln 11.2026'
write_list "$work/bom" '\xef\xbb\xbf' 'yyyyy Qu\xc3\xa9bec VE2XYZ' 'K\xc3\xb6ln 11.2026'
write_list "$work/pc" '' 'yyyyy Qu\x82bec VE2XYZ' 'K\x94ln 11.2026'

# The text of row $2 of pane $1 as screen_cells reads it: one character a cell.
cells_of_row() { screen_cells "$1" | awk -v row="$(printf %02d "$2")" '$1 == row && $2 == "T"' | sed 's/^.. T |//; s/|$//'; }

record=$(printf 'yyyyy Québec VE2XYZ%21s' '')
for list in utf8 bom pc; do
  start_program "$list" "$work/$list" || give_up "$list" "the program did not start"
  eventually -t 10 pane_shows "$list" "(V)iew data base" || give_up "$list" "no menu"
  keys "$list" v
  eventually -t 10 pane_shows "$list" "View data base: " || give_up "$list" "no data base view"
  title=$(cells_of_row "$list" 1)
  row3=$(cells_of_row "$list" 3)
  check "$list: the data version shows its letters" [ "${title:0:28}" = "View data base: Köln 11.2026" ]
  check "$list: record 1 whole, its flags first, é in its own cell" \
    [ "${row3:0:52}" = " Beacon 01: $record" ]
  check "$list: é at column 21, the letter after it at 22" [ "${row3:20:2}" = "éb" ]
  check "$list: the timetable in its columns" [ "${row3:53:26}" = "01  00  10  20  30  40 sec" ]
  check "$list: é in the record's colours" [ "$(cell_colours "$list" 3 21)" = 14/1 ]
  keys "$list" x
  eventually -t 10 pane_shows "$list" "(V)iew data base" || give_up "$list" "no menu after the view"
  keys "$list" e
  eventually -t 10 ended "$list" || give_up "$list" "the program did not end"
  check "$list: ended with status 0" status_is "$list" 0
done

checks_done "UTF-8 lists with and without a byte-order mark, and code page 850, in the data base view"
