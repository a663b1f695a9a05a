// Readers of printer languages for the end-to-end tests (see the header).
#include "printer_read_support.h"

#include <cstdlib>

#include "run_support.h"

namespace {

// False past the end of the string, so callers can scan digits without a bounds test of their own.
bool prsDigit(const std::string& s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// A printed byte: a form feed counts a page and starts a line; other
// control bytes are left out.
void prsPut(PrinterText& r, unsigned char c) {
  // The line feed is added even on an empty line, so two form feeds in a row leave a blank line in
  // the text; bytes of 0x80 and up are kept as they come, in the printer's character set.
  if (c == '\f') {
    ++r.pages;
    r.text += '\n';
  } else if (c == '\n') {
    r.text += '\n';
  } else if (c >= 0x20) {
    r.text += static_cast<char>(c);
  }
}

// Ends the current line only if it holds something: several downward moves in a row, or one at the
// very top, give no blank lines.
void prsLine(PrinterText& r) {
  if (!r.text.empty() && r.text.back() != '\n') r.text += '\n';
}

}  // namespace

// Walks the bytes once; on a malformed or cut-off command it clears ok and returns the text read
// so far.
PrinterText pclText(const std::string& s) {
  PrinterText r;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c != 0x1B) {
      // Line feeds are dropped because here only vertical cursor moves and form feeds start a
      // line.
      if (c != '\n' && c != '\r') prsPut(r, c);
      ++i;
      continue;
    }
    if (i + 2 > s.size()) return r.ok = false, r;
    const unsigned char p = static_cast<unsigned char>(s[i + 1]);
    if (p >= 0x30 && p <= 0x7E) {
      i += 2;
      continue;
    }
    if (p < 0x21 || p > 0x2F || i + 3 > s.size()) return r.ok = false, r;
    // A digit straight after the parenthesis means there is no group character, so reading resumes
    // at the digit itself: ESC(8U is value 8, ended by U.
    const bool symbolSet = (p == '(' || p == ')') && prsDigit(s, i + 2);
    const unsigned char g = symbolSet ? 0 : static_cast<unsigned char>(s[i + 2]);
    if (!symbolSet && (g < 0x60 || g > 0x7E)) return r.ok = false, r;
    i += symbolSet ? 2 : 3;
    // One turn for each value of a combined command: in ESC&a5v10H the v ends 5 and goes on, the H
    // ends 10 and leaves the loop.
    for (;;) {
      const size_t start = i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      // Collects the whole part only; the sign and decimals are stepped over, so v is never made
      // negative.
      long v = 0;
      for (; prsDigit(s, i); ++i) v = v * 10 + (s[i] - '0');
      if (i < s.size() && s[i] == '.')
        for (++i; prsDigit(s, i); ++i) {
        }
      if (i >= s.size()) return r.ok = false, r;
      const unsigned char t = static_cast<unsigned char>(s[i++]);
      // The entry is the value with its letter, such as "8U"; the text length lets a caller tell
      // which part of the text was printed in which set.
      if (symbolSet) r.symbolSets.emplace_back(s.substr(start, i - start), r.text.size());
      if ((p == '&' && g == 'a' && (t == 'V' || t == 'v')) || (p == '*' && g == 'p' && (t == 'Y' || t == 'y'))) prsLine(r);
      // The data must be jumped over by its count, since it may contain ESC or printable bytes:
      // ESC*b3W skips 3 bytes after the W. Data may end exactly at the end of the file.
      if ((p == '*' && g == 'b' && (t == 'W' || t == 'w' || t == 'V' || t == 'v')) ||
          ((p == '(' || p == ')') && g == 's' && (t == 'W' || t == 'w'))) {
        if (i + static_cast<size_t>(v) > s.size()) return r.ok = false, r;
        i += static_cast<size_t>(v);
      }
      if (t >= 0x40 && t <= 0x5E) break;
      if (t < 0x60 || t > 0x7E) return r.ok = false, r;
    }
  }
  return r;
}

// A command missing from the table makes the result not ok, because its parameter length is
// unknown and the rest could not be read in step.
PrinterText escpText(const std::string& s) {
  // ESC and the command: the parameter bytes that follow it.
  struct Command {
    char code;
    int bytes;
  };
  static const Command commands[] = {
      {'@', 0}, {'t', 1}, {'k', 1}, {'J', 1}, {'$', 2}, {'\\', 2}, {'E', 0}, {'F', 0}, {'4', 0}, {'5', 0}, {'-', 1},
      {'G', 0}, {'H', 0}, {'x', 1}, {'P', 0}, {'M', 0}, {'g', 0}, {'!', 1}, {'3', 1}, {'A', 1}, {'2', 0}, {'0', 0},
      {'W', 1}, {'S', 1}, {'T', 0}, {'p', 1}, {'r', 1}, {'l', 1}, {'Q', 1}, {'N', 1}, {'O', 0}, {'U', 1},
  };
  PrinterText r;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c != 0x1B) {
      if (c != '\r' && c != 0x0F && c != 0x12 && c != 0x0E && c != 0x14) prsPut(r, c);
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) return r.ok = false, r;
    const char code = s[i + 1];
    i += 2;
    if (code == '(') {  // ESC ( x, two bytes of length, that many bytes
      if (i + 3 > s.size()) return r.ok = false, r;
      // Low byte first: 4 and 1 give 4 + 256 = 260 bytes to skip.
      const size_t n = static_cast<unsigned char>(s[i + 1]) + 256u * static_cast<unsigned char>(s[i + 2]);
      i += 3 + n;
      continue;
    }
    if (code == 'C') {  // page length: lines, or 0 and inches
      if (i >= s.size()) return r.ok = false, r;
      i += s[i] == 0 ? 2 : 1;
      continue;
    }
    if (code == '*') {  // graphics: mode, a count of two bytes, the columns
      if (i + 3 > s.size()) return r.ok = false, r;
      const int mode = static_cast<unsigned char>(s[i]);
      const size_t cols = static_cast<unsigned char>(s[i + 1]) + 256u * static_cast<unsigned char>(s[i + 2]);
      // Modes from 32 up carry three bytes a column: mode 33 with 300 columns skips 3 + 900 bytes.
      const size_t per = mode >= 32 ? 3 : 1;
      i += 3 + cols * per;
      continue;
    }
    bool known = false;
    // Each code stands once in the table, so at most one entry advances i.
    for (const Command& k : commands) {
      if (k.code != code) continue;
      known = true;
      i += static_cast<size_t>(k.bytes);
      if (code == 'J') prsLine(r);
    }
    if (!known || i > s.size()) return r.ok = false, r;
  }
  return r;
}

PrinterText bxText(const std::string& s) {
  PrinterText r;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c != 0x1B) {
      if (c != '\r') prsPut(r, c);
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) return r.ok = false, r;
    if (s[i + 1] != '[') {
      i += 2;
      // i is already past the command, so s[i - 1] is its character.
      if (s[i - 1] == '-' && i < s.size()) ++i;  // ESC - and its argument
      continue;
    }
    i += 2;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
    if (i >= s.size()) return r.ok = false, r;
    // The distance is not read: a move of any size ends the line once.
    if (s[i] == 'd') prsLine(r);
    ++i;
  }
  return r;
}

PrinterText gpText(const std::string& s) {
  PrinterText r;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0x1D) {
      if (i + 2 >= s.size()) return r.ok = false, r;
      const char k = s[i + 1];
      if (k != 'H' && k != 'V' && k != 'F') return r.ok = false, r;
      if (k == 'V') prsLine(r);
      // GS, the letter and its argument: two bytes for H, one for V and F.
      i += k == 'H' ? 4 : 3;
      continue;
    }
    // An accent, a backspace and "e" leave just "e" in the text.
    if (c == '\b') {  // an accent struck over its letter: the letter is read
      if (!r.text.empty()) r.text.pop_back();
    } else if (c != '\n' && c != '\r') {
      prsPut(r, c);
    }
    ++i;
  }
  return r;
}

// Commands have fixed lengths, and any ESC code other than the three known ones ends the reading
// with ok cleared.
PrinterText daisyText(const std::string& s) {
  PrinterText r;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0x1B) {
      if (i + 2 >= s.size()) return r.ok = false, r;
      const unsigned char k = static_cast<unsigned char>(s[i + 1]);
      if (k == 0x1E) prsLine(r);
      if (k != 0x1E && k != 0x1F && k != 'H') return r.ok = false, r;
      i += k == 'H' ? 4 : 3;
      continue;
    }
    if (c != '\n' && c != '\r') prsPut(r, c);
    ++i;
  }
  return r;
}

// Has no commands to fail on, so ok stays true; form feeds are still counted as pages.
PrinterText plainText(const std::string& s) {
  PrinterText r;
  for (unsigned char c : s)
    if (c != '\r') prsPut(r, c);
  return r;
}

std::string printerIconv(const std::string& charset, const std::string& bytes) {
  E2eDir dir;
  dir.write("in", bytes);
  const std::string cmd =
      "iconv -f " + charset + " -t UTF-8 '" + dir.file("in") + "' > '" + dir.file("out") + "' 2>&1";
  // Error output goes to the same file as the result, so the returned failure text includes what
  // iconv complained about.
  if (std::system(cmd.c_str()) != 0) return "(iconv failed: " + e2eSlurp(dir.file("out")) + ")";
  return e2eSlurp(dir.file("out"));
}
