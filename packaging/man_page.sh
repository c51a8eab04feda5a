#!/usr/bin/env bash
# Writes a program's manual page, gzip-compressed, from its own help texts: `PROGRAM --help` gives
# the name line, the synopsis and the description, and every command that help lists under
# "commands:" gets a section of its own from `PROGRAM COMMAND --help`. The texts are kept as the
# program prints them, line for line, so the page always says what the program says.
#   man_page.sh PROGRAM VERSION OUTPUT [SEE_ALSO]
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: man_page.sh PROGRAM VERSION OUTPUT [SEE_ALSO]" >&2
  exit 2
fi
program=$1 version=$2 output=$3 see_also=${4:-}
name=$(basename "$program")

# Text as roff shows it: backslashes and dashes literal, no line taken for a request.
roff() {
  sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
}

# A block of text shown as it is, lines and spacing kept.
verbatim() {
  echo ".nf"
  roff
  echo ".fi"
}

help=$("$program" --help)
# The synopsis: the first lines up to a blank one, without the "usage:" in front.
usage=$(printf '%s\n' "$help" | sed -n '1,/^$/p' | sed -e '/^$/d' -e 's/^[Uu]sage: *//' -e 's/^ *//')
rest=$(printf '%s\n' "$help" | sed '1,/^$/d')
# The name line: the description's first line, as a phrase.
summary=$(printf '%s\n' "$rest" | sed -n '/./{p;q;}' | sed -e 's/\.$//' -e 's/^\(.\)/\L\1/')
commands=$(printf '%s\n' "$rest" | sed -n '/^[Cc]ommands:$/,/^$/s/^  \([a-z][a-z0-9-]*\)  .*/\1/p')
[ -n "$summary" ] || { echo "man_page.sh: $name --help has no description" >&2; exit 1; }

page=$(mktemp)
trap 'rm -f "$page"' EXIT
{
  upper=$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')
  echo ".TH $upper 1 \"\" \"Ruvex $version\" \"User Commands\""
  echo ".SH NAME"
  printf '%s \\- %s\n' "$(printf '%s' "$name" | roff)" "$(printf '%s' "$summary" | roff)"
  echo ".SH SYNOPSIS"
  printf '%s\n' "$usage" | verbatim
  echo ".SH DESCRIPTION"
  printf '%s\n' "$rest" | sed '/./,$!d' | verbatim
  if [ -n "$commands" ]; then
    echo ".SH COMMANDS"
    for command in $commands; do
      echo ".SS \"$name $command\""
      "$program" "$command" --help | verbatim
    done
  fi
  if [ -n "$see_also" ]; then
    echo ".SH SEE ALSO"
    printf '%s\n' "$see_also" | roff
  fi
} >"$page"

mkdir -p "$(dirname "$output")"
gzip -9n <"$page" >"$output.part"
mv "$output.part" "$output"
