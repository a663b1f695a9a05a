// Readers of printer files for the end-to-end tests, each written from the
// printer language's own reference, not from the program's code: the PCL 5
// escape language (lasers and ink jets), ESC/P (dot matrix), the bx, gp and
// daisy-wheel command sets. Each gives the text a file prints, a line for
// each downward move, with the commands left out; a file that does not read
// as its language says so, so a test fails instead of reading noise.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct PrinterText {
  std::string text;  // the printed bytes, '\n' where the paper moved down
  std::vector<std::pair<std::string, size_t>> symbolSets;  // PCL: each set chosen, with the text's length then
  int pages = 0;     // form feeds
  bool ok = true;    // the file read as its language
};

// PCL 5: ESC and one character from "0" to "~" (two-character commands);
// ESC, a parameter character ("!" to "/"), a group character ("`" to "~"),
// then values each ended by a letter, lower case going on with the next
// value and upper case ending the command; the symbol set ("ESC(" and
// "ESC)") has a value and no group character. Raster rows and planes
// ("*b#W", "*b#V") and font data ("(s#W", ")s#W") carry # bytes of data.
// Vertical cursor moves ("&a#V", "*p#Y") start a line.
PrinterText pclText(const std::string& bytes);
// ESC/P (24-pin dot matrix): the commands the job may hold, each with its
// parameter bytes; ESC J (a feed) starts a line; graphics are left out.
PrinterText escpText(const std::string& bytes);
// The bx lasers: ESC "[" numbers and a final character (ESC[#d moves down
// and starts a line), ESC and one character otherwise.
PrinterText bxText(const std::string& bytes);
// The gp family: GS "H" and a column of two bytes, GS "V" (a move down,
// starting a line) or "F" and one byte.
PrinterText gpText(const std::string& bytes);
// The daisy wheel: ESC 0x1E and a feed byte (starting a line), ESC 0x1F and
// a pitch byte, ESC "H" and a column of two bytes.
PrinterText daisyText(const std::string& bytes);
// A plain-text file: line feeds start lines, carriage returns are left out.
PrinterText plainText(const std::string& bytes);

// Bytes of a character set as UTF-8 through iconv (the failure as text).
std::string printerIconv(const std::string& charset, const std::string& bytes);
