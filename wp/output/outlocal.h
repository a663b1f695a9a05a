// What the word processor's output files share: keys, the command byte reader,
// the print job in hand and the ASCII lower case.
#pragma once

#include "lang/commands/cmd.h"
#include "wp/output/print.h"

// Kept to each source that includes them: other folders use some of these names.
namespace {
enum : int {
  K_F10 = 324, K_UP = 328, K_DOWN = 336, K_ENTER = 749,
};

// The next byte of the command being run (0 when there is none).
inline int cmdByte() { return cmdCursor ? *cmdCursor++ : 0; }

inline WpPrintJob& J = wpPrintJob;

inline int lowerAscii(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
}  // namespace
