// Key names both ways: for keystroke files, macro text and messages. The
// table is installed by whoever loads it (start-up from the shared overlay,
// tests from the readable source); names are compared folded, so "F1" and
// "f1" are one name. "#%d" names any code, but cannot name a code whose low
// byte is 0 or one above 65529: the table must name those.
#include <cstdio>
#include <cstring>

#include "core/chartab.h"
#include "supervisor/keys/key.h"

namespace {
const KeyNameEntry* nameTable;
int nameCount;

int foldChar(unsigned char c) {
  if (chrLowerMap) return chrLowerMap[c];
  return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

int sameFolded(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (foldChar(static_cast<unsigned char>(*a)) != foldChar(static_cast<unsigned char>(*b))) return 0;
  return *a == 0 && *b == 0;
}

// Printable characters (class bits 0x4001); without the loaded class table,
// the Windows-1252 characters that have a glyph.
int printable(int c) {
  if (chrClassTable) return (chrClassTable[c] & 0x4001) != 0;
  return c >= 32 && c != 127 && c != 129 && c != 141 && c != 143 && c != 144 && c != 157;
}

// The table's name for a code: the walk stops at the first entry whose code is
// not below it.
const char* tableName(int code) {
  for (int i = 0; i < nameCount; ++i) {
    if (nameTable[i].code < code) continue;
    return nameTable[i].code == code ? nameTable[i].name : nullptr;
  }
  return nullptr;
}
}  // namespace

void keyNameTableSet(const KeyNameEntry* entries, int count) {
  nameTable = entries;
  nameCount = entries ? count : 0;
}

int keyNameToCode(const char* name) {
  if (!name || !*name) return 0;
  if (name[1] == 0) return static_cast<unsigned char>(name[0]);
  if (name[0] == '#') {
    int v = 0;
    const char* p = name + 1;
    while (*p >= '0' && *p <= '9' && v < 6553) v = v * 10 + (*p++ - '0');
    if (p == name + 1 || *p != 0 || (v & 0xFF) == 0) return 0;
    return v;
  }
  if (strlen(name) > KEY_NAME_MAX) return 0;
  for (int i = 0; i < nameCount; ++i)
    if (sameFolded(name, nameTable[i].name)) return nameTable[i].code;
  return 0;
}

// Style 0: a printable character is itself, else the table name, else "#%d".
// Style 1: "#%d". Style 2: the table name, else the character, else "#%d".
const char* keyCodeToName(int code, int style) {
  static char buf[8];
  if (style != 1) {
    const char* name = nullptr;
    int isChar = code >= 0 && code < 256;
    if (style == 0 && isChar && printable(code)) name = nullptr;
    else name = tableName(code);
    if (name) return name;
    if (isChar && (style == 2 || printable(code))) {
      buf[0] = static_cast<char>(code);
      buf[1] = 0;
      return buf;
    }
  }
  snprintf(buf, sizeof buf, "#%d", code & 0xFFFF);
  return buf;
}
