#!/bin/bash
# Encodes the Ogg Vorbis test files into the folder $1 with sox and oggenc
# (opusenc for one Opus stream under an .ogg name). Sines at half scale, so
# a decoder's output can be checked by frequency and level.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out="$1"
work="$out/work"
rm -rf "$out"
mkdir -p "$work"

# sine_wav <file> <rate> <channels> <frames> <frequency per channel...>
sine_wav() {
  local file="$1" rate="$2" channels="$3" frames="$4"
  shift 4
  local synth=()
  for f in "$@"; do synth+=(sine "$f"); done
  # The rate before -n too: sox counts the length in the null input's frames.
  sox -R -r "$rate" -c "$channels" -n -r "$rate" -c "$channels" -b 24 "$work/$file" synth "${frames}s" "${synth[@]}" vol 0.5
}
# Every stream gets the next serial number: the encoders otherwise pick one at
# random, and each build's files would differ from the last one's.
serial=100
encode() {  # encode <wav> <ogg> [oggenc options...]
  local wav="$1" ogg="$2"
  shift 2
  serial=$((serial + 1))
  oggenc -Q -q 10 --utf8 -s "$serial" "$@" -o "$out/$ogg" "$work/$wav" 2>/dev/null
}

sine_wav stereo_48000.wav 48000 2 72001 375 1000
encode stereo_48000.wav stereo_48000.ogg
sine_wav mono_44100.wav 44100 1 44137 441
encode mono_44100.wav mono_44100.ogg
sine_wav five_48000.wav 48000 5 48005 375 500 600 750 1000
encode five_48000.wav five_48000.ogg
# 5.1: the fourth WAV channel is the LFE, which the encoder band-limits and
# codes coarsely, so it carries a low tone.
sine_wav six_48000.wav 48000 6 48005 375 500 600 75 1000 1200
encode six_48000.wav six_48000.ogg
sine_wav mono_22050.wav 22050 1 22061 375
encode mono_22050.wav mono_22050.ogg

sine_wav short.wav 48000 2 4800 375 1000
encode short.wav tags.ogg -c "TITLE=First" -c "title=Second" -c "ARTIST=" -c "album=An Album" \
  -c "GENRE=Ambient" -c "TRACKNUMBER=7" -c "DATE=2001-05-04" -c "COMMENT=not a description" \
  -c "DESCRIPTION=live" -c "LYRICS=y" -c "Titles=no"
encode short.wav unicode.ogg -c "TITLE=T$(printf '\xc3\xad')tulo $(printf '\xe9\x9f\xb3')" \
  -c "ARTIST=$(printf '\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1')"

# Chained files: two links of one format, which play one after the other,
# and a second link of another channel count or rate, which cannot join.
sine_wav link_one.wav 48000 2 24000 375 1000
sine_wav link_two.wav 48000 2 12000 750 1500
sine_wav link_mono.wav 48000 1 12000 750
sine_wav link_44100.wav 44100 2 11025 750 1500
encode link_one.wav link_one.ogg -c "TITLE=Link one"
encode link_two.wav link_two.ogg -c "TITLE=Link two"
encode link_mono.wav link_mono.ogg
encode link_44100.wav link_44100.ogg
cat "$out/link_one.ogg" "$out/link_two.ogg" > "$out/chained.ogg"
cat "$out/link_one.ogg" "$out/link_mono.ogg" > "$out/chained_channels.ogg"
cat "$out/link_one.ogg" "$out/link_44100.ogg" > "$out/chained_rate.ogg"

# Noise does not compress: a file larger than the reader's buffers, for the
# bad-input rows that cut or empty it under an open decoder.
sox -R -r 48000 -c 2 -n -r 48000 -c 2 -b 24 "$work/noise.wav" synth 480000s whitenoise vol 0.3
encode noise.wav noise_48000.ogg

opusenc --quiet --serial 99 "$work/short.wav" "$out/opus_stream.ogg"

# Damaged files kept as they were found (tests/plugins/fixtures).
cp "$here/fixtures/wide-samples.ogg" "$here/fixtures/many-channels.ogg" "$out/"

rm -rf "$work"
touch "$out/fixtures.stamp"
