#!/bin/sh
# Encodes the Opus test files with the Linux tools (sox, opusenc) into the
# folder given, at build time: the Windows test only reads them.
set -eu
out=$1
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A fixed serial number unless one is given: opusenc otherwise picks one at
# random, and each build's files would differ from the last one's.
enc() { opusenc --quiet --padding 0 --serial 100 "$@"; }

# Sines at half scale (-6 dB), high bitrates: the decoded signal stays close.
sox -D -n -r 48000 -c 1 -b 24 "$work/mono.wav" synth 2 sine 1000 gain -6
enc --bitrate 192 "$work/mono.wav" "$out/opus_mono.opus"
# 60 ms packets: 2880 frames, more than one refill takes.
sox -D -n -r 48000 -c 2 -b 24 "$work/stereo.wav" synth 2 sine 440 sine 1000 gain -6
enc --bitrate 256 --framesize 60 "$work/stereo.wav" "$out/opus_stereo.opus"
# 5.1 in WAV order FL FR FC LFE BL BR; the low tone on the LFE channel.
sox -D -n -r 48000 -c 6 -b 24 "$work/surround.wav" synth 1 sine 300 sine 500 sine 700 sine 60 sine 1100 sine 1300 gain -6
enc --bitrate 768 --framesize 60 "$work/surround.wav" "$out/opus_surround.opus"
# 8 channels, the most opusfile decodes; 70 channels (mapping family 255),
# which it refuses.
sox -D -n -r 48000 -c 8 -b 16 "$work/octo.wav" synth 0.5 sine 500 gain -6
enc --bitrate 1024 --framesize 60 "$work/octo.wav" "$out/opus_octo.opus"
sox -D -n -r 48000 -c 70 -b 16 "$work/many.wav" synth 0.25 sine 500 gain -6
enc --bitrate 5000 "$work/many.wav" "$out/opus_many.opus"
# A 44100 Hz source: the header names 44100, the stream still decodes at 48000.
sox -D -n -r 44100 -c 2 -b 24 "$work/from44k.wav" synth 1 sine 440 sine 1000 gain -6
enc --bitrate 256 "$work/from44k.wav" "$out/opus_from44k.opus"
# A full-scale square wave: the decoded signal overshoots past 1.0.
sox -D -n -r 48000 -c 1 -b 16 "$work/square.wav" synth 1 square 200
enc --bitrate 192 "$work/square.wav" "$out/opus_square.opus"

# Comments. opusenc writes --title as "title=" and adds ENCODER= first.
sox -D -n -r 48000 -c 1 -b 16 "$work/short.wav" synth 0.2 sine 1000 gain -6
enc --bitrate 64 --comment TITLE=One --title Two --artist "$(printf 'Art \316\251 \351\237\263')" \
  --album "An Album" --genre Ambient --tracknumber 7 --date 2001 --comment DESCRIPTION=live \
  --comment LYRICS=y --comment ALBUMARTIST=z "$work/short.wav" "$out/opus_tags.opus"
enc --bitrate 64 --comment TITLE= --comment COMMENT=not-a-description --comment artist=a=b \
  "$work/short.wav" "$out/opus_tags_odd.opus"

# Chained files: two links of one channel count, and mono then stereo.
sox -D -n -r 48000 -c 2 -b 24 "$work/link_a.wav" synth 0.5 sine 440 sine 1000 gain -6
sox -D -n -r 48000 -c 2 -b 24 "$work/link_b.wav" synth 0.75 sine 660 sine 880 gain -6
enc --bitrate 256 --serial 101 --title "First link" "$work/link_a.wav" "$work/link_a.opus"
enc --bitrate 256 --serial 102 --title "Second link" "$work/link_b.wav" "$work/link_b.opus"
cat "$work/link_a.opus" "$work/link_b.opus" > "$out/opus_chained.opus"
enc --bitrate 192 --serial 103 "$work/mono.wav" "$work/link_mono.opus"
cat "$work/link_mono.opus" "$work/link_b.opus" > "$out/opus_chained_mixed.opus"

# Speech at low bitrates: SILK packets (the stereo file has a few hybrid
# ones), where the others are CELT.
sox -D -n -r 48000 -c 1 -b 16 "$work/speech_mono.wav" synth 2 sine 300 gain -6
enc --speech --bitrate 8 "$work/speech_mono.wav" "$out/opus_silk_mono.opus"
sox -D -n -r 48000 -c 2 -b 16 "$work/speech_stereo.wav" synth 2 sine 300 sine 500 gain -6
enc --speech --bitrate 16 "$work/speech_stereo.wav" "$out/opus_silk_stereo.opus"

# Debian's own decode of those, raw 32-bit floats at 48000 Hz: the plug-in
# must give exactly these samples.
for name in mono stereo from44k square chained silk_mono silk_stereo; do
  opusdec --quiet --float --rate 48000 "$out/opus_$name.opus" "$out/opus_$name.f32"
done
