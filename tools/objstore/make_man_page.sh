#!/bin/sh
# make_man_page.sh TOOL OUTPUT: writes the man page of the objstore tool with
# help2man from its --help and --version, and adds a section for each
# subcommand holding that subcommand's --help.
set -eu
tool=$1
output=$2
include=$(mktemp)
trap 'rm -f "$include"' EXIT
{
  printf '[SUBCOMMANDS]\n'
  "$tool" --help | awk '/^Subcommands:/ { listing = 1; next } listing && /^  [a-z]/ { print $1 } listing && /^$/ { exit }' |
    while read -r subcommand; do
      printf '.SS %s\n.nf\n' "$subcommand"
      # roff: backslashes doubled, lines starting with . or ' escaped.
      "$tool" "$subcommand" --help | sed -e 's/\\/\\\\/g' -e "s/^\([.']\)/\\\\\&\1/"
      printf '.fi\n'
    done
} >"$include"
help2man --no-info --no-discard-stderr --section=1 \
  --name="inspect, check, repair and convert object files" \
  --include="$include" --output="$output" "$tool"
