// Modem definitions: a readable source compiled into the records of a modem
// library member (kind "=mdv"). Source lines:
//   modem "NAME"           starts a record (1 to 40 characters)
//   N "TEXT"               entry N (2..144) of the record; unnamed entries stay empty
// Each record is written as four hexadecimal digits of its length, then
// entries 1..144, each four hexadecimal digits of length and the text.
#include <cstdio>
#include <string>
#include <vector>

#include "resbuild.h"

namespace {

void rbModemRecord(const std::vector<std::string>& entries, std::vector<uint8_t>& out) {
  std::string rec = "0000";
  char head[8];
  for (int i = 1; i <= 144; i++) {
    snprintf(head, sizeof head, "%04x", static_cast<unsigned>(entries[static_cast<size_t>(i)].size()));
    rec += head;
    rec += entries[static_cast<size_t>(i)];
  }
  snprintf(head, sizeof head, "%04x", static_cast<unsigned>(rec.size()));
  rec.replace(0, 4, head);
  out.insert(out.end(), rec.begin(), rec.end());
}

}  // namespace

bool rbCompileModems(const std::string& path, std::vector<uint8_t>& out) {
  RbSource src;
  if (!rbReadSource(path, src)) return false;
  std::vector<std::string> entries;
  std::vector<std::string> names;
  bool ok = true;
  for (const RbLine& ln : src.lines) {
    if (ln.fields.size() != 2) {
      rbError(src.path, ln.number, "a line is: modem \"NAME\", or an entry number and its text");
      ok = false;
      continue;
    }
    std::string text;
    if (!rbFieldText(src, ln, 1, text)) {
      ok = false;
      continue;
    }
    if (ln.fields[0].text == "modem") {
      if (text.empty() || text.size() > 40) {
        rbError(src.path, ln.number, "a modem name has 1 to 40 characters");
        ok = false;
        continue;
      }
      for (const std::string& n : names)
        if (n == text) {
          rbError(src.path, ln.number, "modem \"%s\" is given twice", text.c_str());
          ok = false;
        }
      if (!entries.empty()) rbModemRecord(entries, out);
      entries.assign(145, std::string());
      entries[1] = text;
      names.push_back(text);
      continue;
    }
    long n = 0;
    if (!rbParseInt(ln.fields[0].text, 2, 144, n)) {
      rbError(src.path, ln.number, "an entry number is 2 to 144");
      ok = false;
      continue;
    }
    if (entries.empty()) {
      rbError(src.path, ln.number, "an entry before the first modem line");
      ok = false;
      continue;
    }
    if (text.size() > 0xFFFF) {
      rbError(src.path, ln.number, "an entry text is too long");
      ok = false;
      continue;
    }
    entries[static_cast<size_t>(n)] = text;
  }
  if (!entries.empty()) rbModemRecord(entries, out);
  else {
    rbError(src.path, src.lastLine, "no modem is defined");
    ok = false;
  }
  return ok;
}
