// Profile files ("korve.ini"): single values read and written by section and
// key, for the configuration and the font list. A key is found only as "key="
// at the start of a line inside its own section; a write rewrites the whole
// file through a temporary file and a rename, so it is never left half-written.
#pragma once

enum { INI_TEXT_MAX = 65536 };  // longest profile file read or rewritten

// Copies the key's value (or, when the key is absent, the default) into the
// buffer, at most size - 1 characters, and answers the length copied. A null
// key lists the section's key names instead, each ended by a zero byte, the
// list ended by one more (answers the length without the last zero).
int iniReadString(const char* section, const char* key, const char* dflt, char* buffer, int size,
                  const char* file);
// The key's value as its leading decimal number (blanks skipped, an optional
// sign, digits; 0 without digits), or the default when the value is empty or
// the key absent.
int iniReadInt(const char* section, const char* key, int dflt, const char* file);
// Sets the key to the value: replaces its line, or adds the line at the end of
// the section, or adds the section at the end of the file (creating the file
// when it is missing). 1 when the file was written, 0 when not (a bad
// argument, a file longer than INI_TEXT_MAX, or a failed write, which leaves
// the old file as it was).
int iniWriteString(const char* section, const char* key, const char* value, const char* file);
