// Strips comments and white space from commented JSON before it is parsed.
// Used by the preference loader; pure, any thread.
#pragma once

// In place: removes "//" comments (to the end of the line), "/* */" comments
// and the white space ' ', '\t', '\r', '\n' outside strings, and a '/' that
// starts neither kind of comment, as cJSON_Minify does. Inside a string every
// backslash takes the character after it along, so a string ending in an
// escaped backslash ("D:\\Music\\") ends at its quote.
void json_minify(char *json);
