// Test helpers for speech and voice: a scripted parameter stream for the
// statements, and a definition-file reader for "key value" lines.
#pragma once
#include <string>
#include <vector>

// One item of the statement's parameter stream.
struct PrmItem {
  enum Kind { Byte, Text, Int, Name } kind;
  long number;
  std::string text;
};
PrmItem pByte(int b);
PrmItem pText(const std::string& t);
PrmItem pInt(long n);
PrmItem pName(const std::string& path);  // a file name; "" for none given

// Feeds the items to speechPrm in order; reads past the end give 0 / null.
void prmScript(const std::vector<PrmItem>& items);
// Items not read yet.
size_t prmLeft();
// Installs the "key value" reader as the definition loader (one option a line:
// the key, one blank, the value text to the line end).
void ttsTestLoader();
