// The extended ID3v1 genre list that ID3v1 genre bytes and numeric ID3v2
// genre texts index. Read-only data; any thread.
#pragma once

// 0 "Blues" to 147 "SynthPop".
const int kId3GenreCount = 148;

// The name of genre number, or null when number is outside 0 to 147.
const char *id3_genre_name(int number);
