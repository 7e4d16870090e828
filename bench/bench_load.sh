#!/usr/bin/env bash
# The load benchmark in one run: makes a 10-minute 44.1 kHz stereo track as
# WAV, MP3, Ogg Vorbis and Opus and a quiet stereo Vorbis file of as many
# samples as the kept 254-channel one (kept under the build folder), times ffmpeg
# decoding each to raw 16-bit at 48000 and 44100 Hz natively (CPU time, with
# and without its ebur128 filter), then runs bench_load.exe under Wine on the
# same files, which prints its CPU time against ffmpeg's.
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
cp "$top/tests/plugins/fixtures/many-channels.ogg" "$dir/many-channels.ogg"
if [ ! -f "$dir/stereo-equal.ogg" ]; then
  # 22434 frames of 254 channels: 2849118 stereo frames, nearly silent like them.
  sox -q -r 44100 -c 2 -n -b 16 "$dir/stereo-equal.wav" synth 2849118s sine 440 vol 0.001
  oggenc --quiet -q 0 -o "$dir/stereo-equal.ogg" "$dir/stereo-equal.wav"
fi
# CPU seconds (user + system) of one ffmpeg run, the best of three: the
# machine is shared, and CPU time is what stays comparable under load.
ffmpeg_cpu() {
  local best= t
  for round in 1 2 3; do
    t=$( { /usr/bin/time -f '%U %S' ffmpeg -v quiet -nostdin -threads 1 "$@" -y /dev/null; } 2>&1 | awk '{ print $1 + $2 }')
    best=$(awk -v t="$t" -v b="$best" 'BEGIN { print (b == "" || t < b) ? t : b }')
  done
  echo "$best"
}
times_file="$dir/ffmpeg-cpu.txt"
: > "$times_file"
if command -v ffmpeg >/dev/null; then
  printf '%-12s %6s %12s %12s\n' "ffmpeg" "rate" "decode cpu s" "+ebur128 s"
  for f in track.wav track.mp3 track.ogg track.opus; do
    for rate in 48000 44100; do
      plain=$(ffmpeg_cpu -i "$dir/$f" -f s16le -ar "$rate")
      loud=$(ffmpeg_cpu -i "$dir/$f" -af ebur128 -f s16le -ar "$rate")
      printf '%-12s %6d %12.3f %12.3f\n' "$f" "$rate" "$plain" "$loud"
      echo "$f $rate $plain $loud" >> "$times_file"
    done
  done
  echo
else
  echo "ffmpeg is not installed: apt-get install ffmpeg for the comparison"
fi
bash "$top/tests/wine-run.sh" "$build/bench/bench_load.exe" "Z:${dir//\//\\}"
