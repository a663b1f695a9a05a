// The executable's entry: hands the command line to the program entry.
#include "supervisor/entry.h"

int main(int argc, char** argv) { return korveMain(argc, argv); }
