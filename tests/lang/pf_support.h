// Test helpers of procedure modules: a small writer that lays out compiled
// procedure files (header, statement records, procedure records, variable
// tables, procedure table) the way the compiler writes them, an assembler of
// statement records with forward and backward jumps by label, expressions
// compiled with a procedure's names, and a fresh run time wired as the
// program wires it.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "../common/pf_writer.h"
#include "lang/proc/pf.h"

// Names that compiled expressions of a test procedure see: variables by kind
// and index (arrays with their sizes) and procedures of the module by number.
struct PfNames {
  struct Var { int kind, index; uint16_t dims[3]; };
  std::map<std::string, Var> vars;
  struct Proc { int number, params; };
  std::map<std::string, Proc> procs;
};
// Compiles an expression (assignments allowed) with those names; the code
// with its end byte. An empty result fails the test.
Bytes pfExpr(const std::string& text, const PfNames& names = {});
// The reference push of a counting loop's variable: opcode 213 by index.
Bytes pfRef(int kind, int index);

// Fresh expression core and run time: no module loaded, no run, the upcalls of
// the expression core and the supervisor wired to procedures, messages
// remembered in pfMessages, statement display and single step off, main menu.
void pfFresh();
extern std::vector<int> pfMessages;
extern std::vector<std::string> pfMessageArgs;

// Runs the main procedure of the file (1 statements from memory, 0 from the
// file) and gives the result: the number, or the error code as -code.
struct PfResult {
  int type;
  double num;
  int err;
  std::string str;
};
PfResult pfCallExpr(const std::string& text);
