// The parameters of the macro and speech commands (and of every supervisor
// command that reads them through the key layer): a sub-command byte, a text,
// an integer and a file name, read from the compiled command at cmdCursor. The file name is built
// with the data folder and the caller's extension rule; a name that does not
// fit the caller's buffer is refused, never cut.
#include "app/macconnect.h"

#include <cstring>

#include "core/file.h"
#include "lang/commands/cmd.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/speech/tts.h"

namespace {
int macNextByte() {
  if (!cmdCursor) return -1;
  return *cmdCursor++;
}

const char* macText() { return prmText(); }

int macFileName(const char* ext, char* out, int cap) {
  FileRec f{};
  if (!out || cap <= 0 || !fileBuildName(prmString(), 0, ext, &f)) return 0;
  size_t n = strlen(f.path);
  if (n >= static_cast<size_t>(cap)) return 0;
  memcpy(out, f.path, n + 1);
  return 1;
}
int speechByte() {
  int b = macNextByte();
  return b < 0 ? 0 : b;
}
long speechInteger() { return prmInt(); }
int speechFileName(const char* ext, FileRec* f) {
  const char* name = prmString();
  return name && *name && fileBuildName(name, 0, ext, f) ? 1 : 0;
}
}  // namespace

void macConnectInstall() {
  speechPrm = SpeechParams{speechByte, macText, speechInteger, speechFileName};
  keyUp.cmdNextByte = macNextByte;
  keyUp.prmText = macText;
  keyUp.prmFileName = macFileName;
}
