#!/bin/sh
# Seeds: flag files with and without the header, whole and cut short.
set -eu
out=${1:?usage: planet_flags.sh OUTPUT_DIR}
mkdir -p "$out"
printf '\004\006' > "$out/plain"
i=0; while [ $i -lt 34 ]; do printf '\007' >> "$out/plain"; i=$((i + 1)); done
printf 'PLTA0100\0\0\0\0\0\0\0\0\042\0\0\0\004\006' > "$out/header"
i=0; while [ $i -lt 34 ]; do printf '\005\001' >> "$out/header"; i=$((i + 1)); done
head -c 30 "$out/header" > "$out/short"
