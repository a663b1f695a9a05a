// The executable's entry: the program, wired and started.
#include "app/wiring.h"

int main(int argc, char** argv) { return appMain(argc, argv); }
