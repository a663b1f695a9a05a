// Running a command line given as text: the next text parameter is compiled
// against the current command words and run, a system command through the
// system-command interpreter and any other through the supervisor's command
// step. The text goes through the shared command-line buffer, so a text that
// does not fit it is refused whole (never cut), and the window layer's runner
// puts the buffer and the parameter position back afterwards.
#include <cstring>
#include <vector>

#include "core/str.h"
#include "lang/commands/cmd.h"
#include "lang/proc/pf.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"

int cmdRunParamText(int flag) {
  (void)flag;  // the caller's flag; running a main-menu or module line needs none
  const char* text = prmText();
  if (!strCopyBounded(cmdLineBuffer, sizeof cmdLineBuffer, text)) {
    cmdHooks.message(MSG_CMD_TOOLONG);
    return -1;
  }
  uint8_t code[CMD_OUT_MAX];
  int n = cmdCompile(cmdLineBuffer, code, sizeof code);
  if (n <= 0) return -1;
  if (cmdSystemMode && code[0] == 1) {
    // The interpreter may read ahead of a command: zero bytes stand behind it.
    std::vector<uint8_t> payload(static_cast<size_t>(n) - 1 + 65536, 0);
    std::memcpy(payload.data(), code + 1, static_cast<size_t>(n) - 1);
    return pfUp.systemCommand(payload.data(), static_cast<size_t>(n) - 1);
  }
  const uint8_t** cursor = superUp.cmdCursor();
  *cursor = code;
  execCommandStep();
  *cursor = nullptr;  // the compiled bytes lived on this stack
  return 0;
}

int cmdRunText(const char* text, int flag) {
  size_t n = text ? std::strlen(text) : 0;
  if (n >= SUPER_LINE) {
    cmdHooks.message(MSG_CMD_TOOLONG);
    return MSG_CMD_TOOLONG;
  }
  // A temporary stream of one text parameter.
  uint8_t stream[SUPER_LINE + 2];
  stream[0] = CP_TEXT;
  std::memcpy(stream + 1, text ? text : "", n + 1);
  char savedLine[SUPER_LINE];
  std::memcpy(savedLine, cmdLineBuffer, sizeof savedLine);
  const uint8_t* savedCursor = cmdCursor;
  cmdCursor = stream;
  int result = cmdRunParamText(flag);
  std::memcpy(cmdLineBuffer, savedLine, sizeof savedLine);
  cmdCursor = savedCursor;
  return result;
}
