// Program entry: takes the shell's arguments, rebuilds the one command line the
// splitter expects and runs the program; returns the process exit status.
#pragma once

int korveMain(int argc, char** argv);
