#!/bin/sh
# The path from a text object file to a verified container, through the
# objstore tool: the text examples/plant.txt is imported into a legacy file
# set, checked, listed, converted with verification, and shown from the
# container written.
#
# usage: demo.sh OBJSTORE [DIRECTORY]
#   OBJSTORE   the built tool (build/tools/objstore/objstore)
#   DIRECTORY  where the files are made (emptied first of the demo's files);
#              default: a new temporary directory
set -eu

if [ $# -lt 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 OBJSTORE [DIRECTORY]  (OBJSTORE: the built objstore tool)" >&2
  exit 2
fi
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
examples=$(cd "$(dirname "$0")" && pwd)
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/objstore-demo.XXXXXX")}
mkdir -p "$work"
cd "$work"
rm -f plant.txt plant.obe plant.d0[1-5] plant.b0[1-5] plant.wfz plant-listing.txt

step() {
  printf '\n== %s\n' "$1"
}
# Prints the command as a user would type it, then runs it.
run() {
  printf '$ objstore %s\n' "$*"
  "$tool" "$@"
}

cp "$examples/plant.txt" plant.txt
echo "Working in $work with a copy of examples/plant.txt:"
sed -n '5,14p' plant.txt
echo "  ..."

step "1. Import the text object file into a legacy file set (plant.d01 .. plant.d05)"
run import plant.txt --into plant --legacy
run ls plant

step "2. Check the set: every record, key and index against its data files"
run check plant

step "3. List it in the legacy text form (the form import --legacy reads back)"
run export plant --objects Pump-2,Plant -o plant-listing.txt
cat plant-listing.txt
echo

step "4. Convert it into the container file plant.wfz, verifying every object and slot"
run convert plant --library --verify
echo "(library mode: the legacy files were deleted after the comparison passed)"
run ls .

step "5. Read it back from the container"
run show plant.wfz Pump-2 --inherit
printf '$ objstore get plant.wfz Plant machines\n'
machines=$("$tool" get plant.wfz Plant machines)
echo "$machines"
flow=$("$tool" get plant.wfz Pump-2 flow_m3h)
if [ "$flow" != "80.5" ] || [ "$machines" != "$(printf 'Pump-1\nPump-2')" ]; then
  echo "demo: the container does not hold what the text said" >&2
  exit 1
fi
printf '\nDone: %s -> legacy file set -> checked -> converted and verified -> %s\n' plant.txt "$work/plant.wfz"
