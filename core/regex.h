// Pattern search for the text-editing widgets: regcmp compiles a pattern
// (the concatenation of its text arguments) into a byte program that the
// caller frees with memFree; regex runs it over a subject. A marked group's
// text is copied whole into its buffer: size each buffer for the subject.
#pragma once

// Compiles the texts up to a null pointer; null on a syntax error or when
// memory is short.
char* regcmp(const char* text, ...);
// Matches the program against the subject. Returns the character after the
// match (regexLoc1 is set to its start) or null. The buffers up to a null
// pointer (at most 10 are used) receive the texts of the marked groups.
char* regex(const char* program, const char* subject, ...);

extern char* regexLoc1;
// 1 when the last regex gave up because its backtracking went too deep or
// took more work than one search may (the pattern is then reported).
extern int regexOverflow;
