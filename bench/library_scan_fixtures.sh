#!/bin/sh
# Encodes one small file per library format into the folder given (sox, lame,
# oggenc, opusenc): 3 s of 44100 Hz stereo tone with tags, as a library holds
# them. The scan benchmark copies each one many times.
set -eu
out=$1
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -D -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 3 sine 440 sine 660 gain -6
sox "$work/tone.wav" "$out/tone.wav"
sox "$work/tone.wav" "$out/tone.aiff"
lame --quiet -b 128 --tt "Tone" --ta "Bench" --tl "Scan" "$work/tone.wav" "$out/tone.mp3"
oggenc -Q -q 3 -t "Tone" -a "Bench" -l "Scan" -o "$out/tone.ogg" "$work/tone.wav"
opusenc --quiet --title "Tone" --artist "Bench" --album "Scan" "$work/tone.wav" "$out/tone.opus"
touch "$out/fixtures.stamp"
