// fopen for UTF-8 paths: the wide API (_wfopen, with the long-path prefix)
// when the file reader's path rule asks for it, else fopen with the bytes as
// they are, so a path opens here exactly when the FileReader opens it. Any thread.
#pragma once
#include <stdio.h>

// A stdio handle on utf8_path, or null (null arguments, a mode that is not
// plain ASCII, text that is not valid UTF-8 where the wide API is needed, or
// the C runtime's own failure). Close it with fclose.
FILE *utf8_fopen(const char *utf8_path, const char *mode);
