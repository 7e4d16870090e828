// The path operations every input plug-in shares: the extension rule of the
// file factories and the file-name parts a tag object reports. Pure functions
// on UTF-8 paths (both '\' and '/' separate); any thread.
#pragma once

// The extension of path: a pointer to its last '.' when no '\' or '/' comes
// after it, else a pointer to the path's terminator ("").
const char *path_extension(const char *path);

// The extension rule: true when path's extension equals one of the
// null-terminated list of extensions, ASCII case folded (".OPUS" matches
// ".opus"). A path without an extension matches nothing.
bool path_extension_is_one_of(const char *path, const char *const *extensions);

// What follows the last '\' or '/' of path; the whole path without one, ""
// when it ends with a separator.
const char *path_file_name_part(const char *path);
