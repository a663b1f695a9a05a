// The resource builder: turns the readable sources under resources/ into the
// binary files the program installs. Run at build time by the resources target;
// a refused source stops the build with "file:line: message" and exit status 1.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "resbuild.h"
#include "tree.h"

// Picks one builder by the first argument and turns its result into the exit status. Each command
// is tested for its word and its exact argument count together, so a known word with too few or
// too many arguments ends at the usage text, like an unknown one. Usage goes to stderr and gives
// status 2, apart from the 1 of a failed build.
static int rbUsage() {
  std::fprintf(stderr,
               "usage: resbuild container LIST OUTPUT\n"
               "  builds a resource container from the list file LIST\n"
               "usage: resbuild overlays SET FOLDER\n"
               "  builds the shared overlay and the module overlays of the set file SET into FOLDER\n"
               "usage: resbuild tree SOURCE OUTPUT\n"
               "  builds one command-word tree into OUTPUT\n"
               "usage: resbuild language SOURCE OUTPUT\n"
               "  builds a language library (strings, menus, dialogs) into OUTPUT\n"
               "usage: resbuild keyfile SOURCE OUTPUT\n"
               "  builds one terminal key file into OUTPUT\n"
               "usage: resbuild graphdef SOURCE OUTPUT\n"
               "  builds one graph definition file (a family template) into OUTPUT\n"
               "usage: resbuild library LIST OUTPUT [BUILT]\n"
               "  builds a resource library from the member list LIST (\"built:\" sources from BUILT)\n"
               "usage: resbuild printer SOURCE ITEMS OUTPUT\n"
               "  compiles one printer description source with the item table ITEMS into OUTPUT\n");
  return 2;
}

int main(int argc, char** argv) {
  // argc counts the program name, so "container LIST OUTPUT" makes 4. The count is tested first,
  // which keeps argv[1] from being read when no argument was given.
  if (argc == 4 && std::strcmp(argv[1], "container") == 0)
    return rbBuildContainer(argv[2], argv[3]) ? 0 : 1;
  if (argc == 4 && std::strcmp(argv[1], "overlays") == 0)
    return rbBuildOverlays(argv[2], argv[3]) ? 0 : 1;
  if (argc == 4 && std::strcmp(argv[1], "language") == 0) return rbBuildLanguage(argv[2], argv[3]) ? 0 : 1;
  // BUILT may be left out; the builder then gets an empty string in its place.
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "library") == 0)
    return rbBuildLibrary(argv[2], argv[3], argc == 5 ? argv[4] : "") ? 0 : 1;
  // Unlike the bool builders, treeCommand supplies the exit status itself, passed on unchanged.
  if (argc == 4 && std::strcmp(argv[1], "tree") == 0) return treeCommand(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "keyfile") == 0) return rbBuildKeyFile(argv[2], argv[3]) ? 0 : 1;
  if (argc == 4 && std::strcmp(argv[1], "graphdef") == 0) return rbBuildGraphDef(argv[2], argv[3]) ? 0 : 1;
  if (argc == 5 && std::strcmp(argv[1], "printer") == 0) {
    std::vector<uint8_t> bytes;
    // The && keeps OUTPUT from being written here unless compiling succeeded; either failure gives
    // status 1.
    return rbCompilePrinter(argv[2], argv[3], bytes) && rbWriteFile(bytes, argv[4]) ? 0 : 1;
  }
  return rbUsage();
}
