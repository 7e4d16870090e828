#!/usr/bin/env bash
# The load benchmark in one run: makes a 10-minute 44.1 kHz stereo track as
# WAV, MP3, Ogg Vorbis and Opus (kept under the build folder), times ffmpeg
# decoding each to raw 16-bit at 48000 and 44100 Hz natively, then runs
# bench_load.exe under Wine on the same files.
#   VORN_WINEPREFIX=... bash bench/bench_load.sh [build folder]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
dir="$build/bench/load-files"
mkdir -p "$dir"
if [ ! -f "$dir/track.opus" ]; then
  # Pink noise under a slow sweep: every codec has work in every band.
  sox -q -n -r 44100 -c 2 -b 16 "$dir/track.wav" synth 600 pinknoise synth 600 sine mix 100-8000 vol 0.4
  lame --quiet -V 2 "$dir/track.wav" "$dir/track.mp3"
  oggenc --quiet -q 5 -o "$dir/track.ogg" "$dir/track.wav"
  opusenc --quiet --bitrate 128 "$dir/track.wav" "$dir/track.opus"
fi
if command -v ffmpeg >/dev/null; then
  printf '%-12s %6s %10s\n' "ffmpeg" "rate" "decode s (best of 3)"
  for f in track.wav track.mp3 track.ogg track.opus; do
    for rate in 48000 44100; do
      best=
      for round in 1 2 3; do # the best of three, as for our loads
        start=$EPOCHREALTIME
        ffmpeg -v quiet -nostdin -threads 1 -i "$dir/$f" -f s16le -ar "$rate" -y /dev/null
        end=$EPOCHREALTIME
        best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
      done
      awk -v f="$f" -v r="$rate" -v b="$best" 'BEGIN { printf "%-12s %6d %10.3f\n", f, r, b }'
    done
  done
  echo
else
  echo "ffmpeg is not installed: apt-get install ffmpeg for the comparison"
fi
bash "$top/tests/wine-run.sh" "$build/bench/bench_load.exe" "Z:${dir//\//\\}"
