#!/usr/bin/env bash
# Seeds for fuzz_net_requests: two bytes of receive size, then requests as a
# viewer sends them: keep-alives, 'e', meshes, texture indices, snapshots, a
# halt (from another machine: dropped), lengths out of range, cut short.
set -euo pipefail
out=$1
mkdir -p "$out"
i=0
seed() { printf "$1" > "$out/seed$i"; i=$((i + 1)); }
seed '\x00\x04v\x05\x00\x00\x00'
seed '\xff\xff\x01\x06\x00\x00\x00\x00e\x0c\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00m\x05\x00\x00\x00'
seed '\x00\x00t\x09\x00\x00\x00\x00\x00\x00\x00t\x09\x00\x00\x00\x01\x00\x00\x00t\x09\x00\x00\x00\x05\x00\x00\x00'
seed '\x00\x10h\x05\x00\x00\x00v\x05\x00\x00\x00'
seed '\x00\x10v\xff\xff\xff\xff'
seed '\x00\x10m\x0c\x00\x00\x00\x01\x06\x00\x00\x00\x00\x00'
seed '\x00\x02t\x05\x00\x00\x00'
seed '\x01\x00e\x00\x00\x01\x00'
# Requests of the request buffer's size: one announcing 60,000 bytes (fits)
# and one announcing 70,000 (more than the buffer holds), each arriving whole.
{ printf '\xff\xffm\x60\xea\x00\x00'; head -c 59995 /dev/zero; } > "$out/seed$i"; i=$((i + 1))
{ printf '\xff\xffm\x70\x11\x01\x00'; head -c 69995 /dev/zero; } > "$out/seed$i"; i=$((i + 1))
