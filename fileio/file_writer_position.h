// Moves a FileWriter's write position back into what it has written, so a
// field written early (a count) can be patched last. Same thread as the
// writer's other calls.
#pragma once
#include <stdint.h>

#include "fileio/file_writer.h"

// True when the position moved; false when no file is open or the file
// pointer could not be moved.
// Buffered modes finish every write in flight first; stored mode 3 reloads
// the sector around pos, so bytes written next land inside it and the rest of
// the sector is kept.
bool file_writer_set_position(FileWriter *writer, int64_t pos);
