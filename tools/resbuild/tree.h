// Command-word trees of the resource builder: reads a tree source (one node
// per line, indentation for levels) and writes the stored tree that the
// command compiler and the command menu walk. Nothing is produced when any
// line is refused; every error reads "file:line: message".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One command line of the source's own test list and the bytes it must
// compile to (in system mode, so the system byte leads).
struct TreeTest {
  int line;
  std::string command;
  std::vector<uint8_t> bytes;
};

struct TreeBuilt {
  std::vector<uint8_t> bytes;   // header, the six arrays, then the description records
  long number = -1;             // the table number of the "tree" line (-1 when absent)
  std::string name;             // its name
  int terminals = 0;            // terminal nodes written
  std::vector<TreeTest> tests;
};

// Builds a tree from source text; `file` names it in errors. False with the
// errors (one "file:line: message" each) when anything is refused.
bool treeBuildText(const std::string& file, const std::string& text, TreeBuilt& out,
                   std::vector<std::string>& errors);
bool treeBuildFile(const std::string& path, TreeBuilt& out, std::vector<std::string>& errors);

// The builder's "tree SOURCE OUTPUT" command: builds one tree and writes its
// bytes to OUTPUT (through a temporary name); errors go to stderr. Exit status:
// 0 written, 1 refused or not written.
int treeCommand(const std::string& source, const std::string& output);
