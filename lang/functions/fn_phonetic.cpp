// The phonetic key and its opcode (one text argument, the key as a number).
// The tables are indexed by the character code AND 0x1F, so both cases of a
// letter share an entry; only a lower-case h after C, P, S or T makes a digraph.
#include "lang/functions/fn_phonetic.h"

#include <cstring>
#include <iterator>

#include "lang/functions/fn_env.h"
#include "lang/expr/fnmap.h"
#include "lang/values/value.h"

//                                  @  A  B   C   D  E   F   G  H  I   J   K   L   M   N  O
static const unsigned char phInitial[32] = {0, 4, 26, 11, 25, 3, 18, 24, 8, 2, 23, 10, 30, 27, 28, 6,
//                                  P   Q  R   S   T   U  V   W  X   Y  Z
                                    20, 9, 29, 12, 15, 5, 17, 7, 22, 1, 21, 0, 0, 0, 0, 0};
static const unsigned char phDigraph[32] = {0, 0, 0, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            19, 0, 0, 13, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
//                                A  B  C  D  E  F  G  H  I  J  K  L  M  N  O
static const unsigned char phGroup[32] = {0, 0, 1, 2, 3, 0, 1, 2, 0, 0, 2, 2, 4, 5, 5, 0,
//                                P  Q  R  S  T  U  V  W  X  Y  Z
                                          1, 2, 6, 2, 3, 0, 1, 0, 2, 0, 2, 0, 0, 0, 0, 0};

static int phGroupOf(unsigned char c) { return calcIsLetter(c) ? phGroup[c & 0x1F] : 0; }

int phoneticKey(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*p && !calcIsLetter(*p)) ++p;
  if (!*p) return 0;
  int initial;
  if (p[1] == 'h' && phDigraph[*p & 0x1F]) {
    initial = phDigraph[*p & 0x1F];
    p += 2;
  } else {
    initial = phInitial[*p & 0x1F];
    p += 1;
  }
  int digits[3] = {0, 0, 0};
  for (int& digit : digits) {
    while (*p && phGroupOf(*p) == 0) ++p;
    if (!*p) break;
    digit = phGroupOf(*p);
    ++p;
    while (*p && phGroupOf(*p) == digit) ++p;
  }
  return initial * 512 + digits[0] * 64 + digits[1] * 8 + digits[2];
}

// calcPhoneticKey: one text argument (a number reads as the empty text); the
// cell becomes the key.
static void fnPhonetic(FnCall&) {
  if (!calcArgStr()) return;
  char copy[1024];
  size_t n = strnlen(calcText1, sizeof copy - 1);
  memcpy(copy, calcText1, n);
  copy[n] = 0;
  calcCellRelease();
  calcSetNumber(phoneticKey(copy));
}

void fnRegisterPhonetic() {
  static const FnEntry rows[] = {
      {256 + 12, 0, 1, fnPhonetic},  // extended code 12: phonetic key of a text
  };
  fnRegister(rows, std::size(rows));
}
