#!/bin/sh
# Writes the three colour-replacement presets (".rep"): "PVRC", a 32-bit
# little-endian record count, then 7-byte records (colour from, colour to, 0).
set -eu
out="$(cd "$(dirname "$0")/../.." && pwd)/resources"
printf 'PVRC\002\000\000\000\000\000\000\360\360\360\000\016\153\265\024\165\305\000' >"$out/COLDARK"
printf 'PVRC\002\000\000\000\000\000\000\360\360\360\000\016\153\265\360\360\360\000' >"$out/COLMONODARK"
printf 'PVRC\001\000\000\000\016\153\265\000\000\000\000' >"$out/COLMONOLIGHT"
