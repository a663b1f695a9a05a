// Program entry: takes the shell's arguments, rebuilds the one command line that
// the splitter expects, splits it into the program's argument vector, picks the
// start module and runs the program. It returns (with 1) only when the program
// cannot start; otherwise the process ends inside it.
#pragma once
#include <string>

enum { ENTRY_MAX_ARGS = 24 };  // argument 0 and at most 23 arguments

// Starts the host, the window classes and the application record with its
// return point, builds the argument vector (argument 0: the program's own
// file), picks the start module and runs superMain.
int korveMain(int argc, char** argv);

// Joins shell arguments into one command line: one blank between arguments, an
// argument that holds a blank (or is empty) wrapped in double quotes.
std::string entryJoinArgs(int argc, char** argv);

// Splits a command line into argv[1..]; argv needs ENTRY_MAX_ARGS + 1 entries.
// Blanks (only character 32) separate, a double quote groups; from an argument
// that starts "-a" (any case) on, quotes are literal. Returns the count of
// arguments stored (argv[1..n]), -1 when memory ran out. argv[n + 1] is null.
int entrySplit(const char* line, char** argv);

// The start module chosen by the first argument starting with S, W, D or C
// (1 to 4), skipping words inside a quoted command; 0 for the main menu.
int entryPickModule(int argc, char** argv);
