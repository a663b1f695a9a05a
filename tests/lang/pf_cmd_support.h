// Test helpers of the system commands: command lines compiled against the
// system tree built from its source (the tree the program installs), run one
// at a time or as the statements of a test procedure, with the commands wired
// to the executor as the program wires them and the shared texts loaded.
#pragma once
#include <string>
#include <vector>

#include "pf_support.h"

// The compiled command of a system-tree line in system mode, without the
// system byte: a type-1 statement's payload. Fails the test when the line does
// not compile as a system command.
Bytes pfSys(const std::string& line);
// pfFresh, then: the interpreter behind type-1 statements, its reset, the
// after-statement hook, prepared answers for questions, the system tree for
// command lines, the shared overlay's texts, slots and blocks empty, the
// shared mode of the file layer on (as the program runs), messages kept off
// the message row (they would wait for a key).
void pfCmdFresh();
// Everything pfCmdFresh set up back to its start.
void pfCmdDone();
// Compiles and runs one line now, outside a procedure; its result code.
int pfSysRun(const std::string& line);
// A procedure whose statements are these system-tree lines, then a return:
// the statements' records (for PfAsm users) and a whole run of it from a file
// written into dir (name given). pfRunLines returns what pfRunProcedure did.
PfAsm& pfLines(PfAsm& a, const std::vector<std::string>& lines);
int pfRunLines(const std::string& path, const std::vector<std::string>& lines);
// Runs the main procedure of code written to path as the program runs one.
int pfRunCode(const std::string& path, const Bytes& code);
