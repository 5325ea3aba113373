#!/usr/bin/env bash
# Peak memory of `kirvane-render route` on a 60-second mono source at 44.1 kHz, against what the
# pass has to hold: the source (2 bytes a sample), LeftBlock and RightBlock (16 bytes a frame)
# and the stereo buffer (4 bytes a frame). Usage: bench/CliMemory.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
binary="$build/cli/kirvane-render"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rate=44100
frames=$((rate * 60))
bytes=$((frames * 2))
le16() { printf "$(printf '\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
{
    printf 'RIFF'; le32 $((36 + bytes)); printf 'WAVEfmt '
    le32 16; le16 1; le16 1; le32 $rate; le32 $((rate * 2)); le16 2; le16 16
    printf 'data'; le32 $bytes
    head -c $bytes /dev/urandom
} >"$work/source.wav"

/usr/bin/time -v "$binary" route "$work/source.wav" "$work/out.wav" 2>"$work/time.txt"
peak_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
held=$((frames * (2 + 16 + 4)))
budget_kb=$((held * 3 / 2 / 1024))
echo "frames: $frames"
echo "held by the pass: $((held / 1024)) KiB (source $((frames * 2 / 1024)), blocks $((frames * 16 / 1024)), buffer $((frames * 4 / 1024)))"
echo "peak resident: $peak_kb KiB; 1.5 x held: $budget_kb KiB; ratio peak/held: $(awk "BEGIN{printf \"%.2f\", $peak_kb * 1024 / $held}")"
[ "$peak_kb" -le "$budget_kb" ]
