// The text editor's files: the input is a file, opened in the editor and
// saved at once (the first key, which the harness answers with Escape, is
// turned into F10). Whatever the file holds, the save gives back every byte
// that was read (only a closing ^Z goes), or the editor refused the file and
// left it as it was.
#include <cstdlib>
#include <string>

#include "core/file.h"
#include "core/mem.h"
#include "fuzz.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/key.h"
#include "widgets/textedit.h"

namespace {
int edFuzzSaveAtOnce(EdWork*) {
  if (keyCurrent == 763) keyCurrent = 324;
  return 3;
}

std::string edFuzzRead(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.append(block, n);
    std::fclose(f);
  }
  return bytes;
}
}  // namespace

KORVE_FUZZ_TARGET(edfile) {
  fuzzEvalReady();
  fuzzQuiet();
  const std::string path = fuzzFile("edit.txt", data, size);
  const std::string before(reinterpret_cast<const char*>(data), size);
  const int32_t mark = SysSettings[SET_EOF_MARK];
  SysSettings[SET_EOF_MARK] = 0;
  EdParams p{};
  p.ed_row = 1;
  p.ed_col = 1;
  p.ed_row2 = 20;
  p.ed_col2 = 80;
  p.ed_attr = 0x07;
  p.ed_maxlen = 255;
  p.ed_file = path.c_str();
  p.ed_keyhook = edFuzzSaveAtOnce;
  char* text = edEdit(&p);
  memFree(&text);
  const int saved = keyCurrent == 324;
  SysSettings[SET_EOF_MARK] = mark;
  // Only a NUL with no byte left to stand for it stops the editor.
  if (!saved && before.find('\0') == std::string::npos) std::abort();
  std::string want = before;
  if (saved && !want.empty() && want.back() == 26) want.pop_back();
  if (edFuzzRead(path) != want) std::abort();
  return 0;
}
