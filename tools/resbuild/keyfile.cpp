// Key files: the terminal's key definitions (121 keys, each a text of up to
// 50 bytes it sends, and the command, menu and break keys) from a readable
// source into the key file form the communications module reads: the 16-bit
// values -1 and 4, the six special-key values, then each key's length byte
// and bytes in key-number order.
#include <array>
#include <string>
#include <vector>

#include "resbuild.h"

namespace {

enum { KF_KEYS = 121, KF_TEXT_MAX = 50 };

void kfPut16(std::vector<uint8_t>& b, long v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

}  // namespace

// Source lines: "special command|menu|break CODE NUMBER" (each once) and
// "key NUMBER BYTE...", a key at most once.
bool rbBuildKeyFile(const std::string& sourcePath, const std::string& output) {
  RbSource src;
  if (!rbReadSource(sourcePath, src)) return false;
  std::array<std::vector<uint8_t>, KF_KEYS + 1> texts;
  std::array<bool, KF_KEYS + 1> seen{};
  long special[6] = {0, 0, 0, 0, 0, 0};
  bool specialSeen[3] = {false, false, false};
  bool ok = true;
  for (const RbLine& ln : src.lines) {
    const auto& f = ln.fields;
    const std::string& what = f[0].text;
    if (what == "special") {
      static const char* const names[3] = {"command", "menu", "break"};
      int which = -1;
      for (int i = 0; i < 3; i++)
        if (f.size() > 1 && f[1].text == names[i]) which = i;
      long code = 0, number = 0;
      if (which < 0 || f.size() != 4 || !rbParseInt(f[2].text, 1, 0x7FFF, code) ||
          !rbParseInt(f[3].text, 1, KF_KEYS, number)) {
        rbError(src.path, ln.number, "expected: special command|menu|break CODE NUMBER (1-%d)", KF_KEYS);
        ok = false;
        continue;
      }
      if (specialSeen[which]) {
        rbError(src.path, ln.number, "the %s key is given twice", names[which]);
        ok = false;
      }
      specialSeen[which] = true;
      special[2 * which] = code;
      special[2 * which + 1] = number;
    } else if (what == "key") {
      long number = 0;
      if (f.size() < 2 || !rbParseInt(f[1].text, 1, KF_KEYS, number)) {
        rbError(src.path, ln.number, "expected: key NUMBER (1-%d) BYTE...", KF_KEYS);
        ok = false;
        continue;
      }
      if (seen[static_cast<size_t>(number)]) {
        rbError(src.path, ln.number, "key %ld is given twice", number);
        ok = false;
      }
      seen[static_cast<size_t>(number)] = true;
      std::vector<uint8_t>& t = texts[static_cast<size_t>(number)];
      t.clear();
      for (size_t i = 2; i < f.size(); i++) {
        long b = 0;
        if (!rbParseInt(f[i].text, 0, 255, b)) {
          rbError(src.path, ln.number, "a byte is a number from 0 to 255: %s", f[i].text.c_str());
          ok = false;
          break;
        }
        t.push_back(static_cast<uint8_t>(b));
      }
      if (t.size() > KF_TEXT_MAX) {
        rbError(src.path, ln.number, "a key sends at most %d bytes", KF_TEXT_MAX);
        ok = false;
      }
    } else {
      rbError(src.path, ln.number, "unknown line: %s", what.c_str());
      ok = false;
    }
  }
  for (int i = 0; i < 3; i++)
    if (!specialSeen[i]) {
      rbError(src.path, src.lastLine, "the command, menu and break keys must all be given");
      ok = false;
      break;
    }
  if (!ok) return false;
  std::vector<uint8_t> file;
  kfPut16(file, -1);
  kfPut16(file, 4);
  for (long v : special) kfPut16(file, v);
  for (size_t k = 1; k <= KF_KEYS; k++) {
    file.push_back(static_cast<uint8_t>(texts[k].size()));
    file.insert(file.end(), texts[k].begin(), texts[k].end());
  }
  return rbWriteFile(file, output);
}
