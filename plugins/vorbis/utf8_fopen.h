// fopen for UTF-8 paths: the wide API (_wfopen, with the long-path prefix)
// when the toolkit's wide-path rule asks for it, else fopen with the bytes as
// they are, so a path opens here exactly when the FileReader opens it. Any thread.
#pragma once
#include <stdio.h>

// A stdio handle on utf8_path, or null (null arguments, a mode that is not
// plain ASCII, or the C runtime's own failure). Text that is not valid UTF-8
// goes to fopen with the bytes as they are. Close it with fclose.
FILE *utf8_fopen(const char *utf8_path, const char *mode);
