// The program's 6-bit text form of raw bytes: 3 bytes become 4 characters
// of "a-z A-Z 0-9 # $", most significant bits first, with no padding.
#pragma once

#include <cstddef>

// Writes the text and a NUL. False when `out` cannot hold every group and
// the NUL (the groups that fit are written and terminated).
bool Base64Encode(char* out, size_t out_size, const void* data, size_t length);
// False when the text's length is not a multiple of 4 or a character is not
// in the alphabet. Stops after out_size bytes; a caller that needs an exact
// count checks the text's length (4 characters per 3 bytes).
bool Base64Decode(void* out, size_t out_size, const char* text);
