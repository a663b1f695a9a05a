// The parameters, password and send commands of the word processor.
// Parameters: the sheet edits "wppref.def"; only accepted changes are applied
// and written back, and a file that cannot be written is left as it is.
// Password: the prompts are secret, the document keeps the salted check.
// Send: the document is saved as text (or as a document for the terminal's
// document transfer) into a new file of the per-user temporary folder, which
// is handed over with the procedure; a cancelled exit hands nothing over.
#include "wp/ui/params.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/pwkey.h"
#include "core/str.h"
#include "core/sys.h"
#include "lang/commands/cmd.h"
#include "platform/event.h"
#include "supervisor/base/handover.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/password.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"
#include "wp/model/ctx.h"
#include "wp/ui/dispatch.h"
#include "wp/files/files.h"
#include "wp/ui/ling.h"
#include "wp/model/prefs.h"
#include "wp/ui/start.h"
#include "wp/edit/status.h"
#include "wp/files/blockio.h"
#include "wp/model/winsync.h"

namespace {

int byteParam() { return cmdCursor ? *cmdCursor++ : 0; }

// An empty parameter stream for the commands run from here.
const uint8_t kNoParams[2] = {0, 0};

// Runs a handler on an empty parameter stream; the stream is put back after.
template <typename Fn>
auto onEmptyStream(Fn fn) {
  const uint8_t* keep = cmdCursor;
  cmdCursor = kNoParams;
  auto r = fn();
  cmdCursor = keep;
  return r;
}

}  // namespace

// ---- parameters ----------------------------------------------------------------------------
void wpParamsCommand() {
  FileRec file{};
  file.handle = -1;
  // The user's copy when there is one, else the installation's (only read);
  // the answer is kept as the user's copy.
  OptRec* list = optListLoadOwn("wppref.def", &file, 0, FM_RW_READERS);
  if (!list) return;
  const int held = optListOwnHeld(&file, "wppref.def");
  if (held) msgError(WP_MSG_PREFS_READONLY);
  wpRepaintAfterProc = 1;
  const int16_t rect[4] = {2, 2, static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW] + 1 - 2),
                           static_cast<int16_t>(ScreenLayout[LAY_COLUMNS] - 1)};
  optListEdit(list, rect, nullptr, nullptr, 0);
  int ling = 0;
  if (keyCurrent != KEY_ESCAPE) {
    ling = wpPrefsApply(0, list);
    wpCoreUp.fontIndicator();
    if (!held && !optListKeepOwn(list, &file, "wppref.def")) msgError(WP_MSG_PREFS_UNWRITTEN);
  }
  optListFree(list, &file);
  wpLingEnginesRestart(ling);
  if (wpCtx.cx_doc) {
    wpWinSync();
    wpCoreUp.redisplay(1, 1);
    wpStatusLine();
  }
}

// ---- password -----------------------------------------------------------------------------
void wpPasswordCommand() {
  WpDocRec* d = wpCtx.cx_doc;
  const int sub = byteParam();
  if (!d) return;
  if (d->dc_kind == 1) {
    msgError(WP_MSG_PW_TEXT);
    return;
  }
  if (sub) {
    if (d->dc_cipher.method) {
      std::memset(d->dc_pwCheck, 0, sizeof d->dc_pwCheck);
      pwWipe(&d->dc_cipher, sizeof d->dc_cipher);
      d->dc_cipher = CipherCtx{};
      d->dc_changed = WP_CHANGED;
    }
  } else {
    CipherCtx c{};
    if (enPasswordNew(&c) && c.method) {
      pwWipe(&d->dc_cipher, sizeof d->dc_cipher);
      d->dc_cipher = c;
      pwCheckFromKey(c.key, c.salt, d->dc_pwCheck, sizeof d->dc_pwCheck);
      d->dc_changed = WP_CHANGED;
    }
    pwWipe(&c, sizeof c);
  }
  wpStatusLine();
}

// ---- send ---------------------------------------------------------------------------------
namespace {

// The module each target leaves for: communications, the spreadsheet, the database.
int sendModule(int target) { return target <= 2 ? SUPER_MODULE_COMM : target == 3 ? 1 : 3; }

// Saves d into the new temporary file path in the kind the target takes: 1 when written.
int sendSave(WpDocRec* d, const char* path, int keepKind) {
  FileRec temp{};
  temp.handle = -1;
  if (!fileBuildName(path, FOLDER_AS_TYPED, nullptr, &temp) || !fileOpen(&temp, FM_RW_EXCL)) {
    msgError(WP_MSG_CANNOT_WRITE);
    return 0;
  }
  WpDocRec* current = wpCtx.cx_doc;
  WpDocRec* untitled = wpDocMade;
  const uint16_t changed = d->dc_changed;
  const int16_t kind = d->dc_kind;
  char name[sizeof d->dc_name];
  std::memcpy(name, d->dc_name, sizeof name);
  const FileRec own = d->dc_file;
  const WpCursor cursor = wpCtx.cx_cur;
  wpCtx.cx_doc = d;
  if (d == wpDocMade) wpDocMade = nullptr;  // no name is asked for
  if (!keepKind) d->dc_kind = 1;
  // The hand-over stays inside the program: its text is in the program's own
  // characters, whatever file the document came from.
  const uint8_t form = d->dc_textForm;
  d->dc_textForm |= WP_TF_CP1252;
  strCopyN(d->dc_name, path, sizeof d->dc_name - 1);
  d->dc_file = temp;
  onEmptyStream([] { return wpCmdSaveRun(); });
  const int saved = wpCtx.cx_saved;
  fileClose(&d->dc_file);
  d->dc_file = own;
  std::memcpy(d->dc_name, name, sizeof name);
  d->dc_kind = kind;
  d->dc_textForm = form;
  d->dc_changed = changed;
  wpDocMade = untitled;
  wpCtx.cx_doc = current;
  wpCtx.cx_cur = cursor;
  wpStatusLine();
  return saved;
}

}  // namespace

void wpSendCommand() {
  sysSendMode = 0;
  const int target = byteParam();
  char name[WP_SEND_NAME_MAX + 2], proc[WP_SEND_PROC_MAX + 2];
  const char* t = prmText();
  const size_t nameLen = t ? std::strlen(t) : 0;
  strCopyN(name, t ? t : "", sizeof name - 1);
  t = prmText();
  const size_t procLen = t ? std::strlen(t) : 0;
  strCopyN(proc, t ? t : "", sizeof proc - 1);
  if (target < 1 || target > 4) return;  // no module: nothing changes
  if (nameLen >= WP_SEND_NAME_MAX) {
    msgError(WP_MSG_NOT_FOUND);
    return;
  }
  if (procLen >= WP_SEND_PROC_MAX) {
    msgError(WP_MSG_SEND_PROC_LONG);
    return;
  }
  if (target == 1) sysSendMode = 2;
  WpDocRec* d = nullptr;
  char stem[FILE_PATH_MAX];
  strSqueeze(name);
  if (!name[0]) {
    d = wpCtx.cx_doc;
    if (!d || d == wpDocMade || !d->dc_file.path[0])
      strCopyN(stem, msgGetText(WP_MSG_SEND_STEM, nullptr), sizeof stem - 1);
    else
      fileGetStem(stem, &d->dc_file);
  } else {
    d = wpDocFindByName(name);
    FileRec r{};
    if (d && fileBuildName(name, FOLDER_AS_TYPED, nullptr, &r)) fileGetStem(stem, &r);
    else if (d) strCopyN(stem, msgGetText(WP_MSG_SEND_STEM, nullptr), sizeof stem - 1);
  }
  if (!d) {
    msgError(WP_MSG_NOT_FOUND);
    sysSendMode = 0;
    return;
  }
  if (d->dc_lock[0]) {
    msgError(WP_MSG_SEND_LOCKED);
    sysSendMode = 0;
    return;
  }
  // The temporary file: new, made only for this user.
  char ext[32];
  std::snprintf(ext, sizeof ext, ".%s", msgGetText(WP_MSG_SEND_KIND, nullptr));
  char path[FILE_PATH_MAX];
  const int fd = fileTempCreate(stem, ext, path, sizeof path);
  if (fd < 0) {
    sysSendMode = 0;
    return;
  }
  close(fd);
  if (!sendSave(d, path, target == 1) || !superHandSet(HAND_FILE, path) ||
      !superHandSet(HAND_PROC, proc[0] ? proc : nullptr)) {
    sysRemove(path);
    superHandSet(HAND_FILE, nullptr);
    superHandSet(HAND_PROC, nullptr);
    sysSendMode = 0;
    return;
  }
  const int16_t mode = sysSendMode;
  onEmptyStream([] {
    wpExit();
    return 0;
  });
  if (superQuit) {
    superExitCode = static_cast<int16_t>(sendModule(target));
    sysSendMode = mode;
    return;
  }
  // The user stayed: nothing is left handed over for another module.
  superHandSet(HAND_FILE, nullptr);
  superHandSet(HAND_PROC, nullptr);
  sysSendMode = 0;
  sysRemove(path);
}

void wpDocCmdsInstall() {
  wpCmdTable[static_cast<int>(WP_CMD_PASSWORD) - WP_CMD_FIRST] = wpPasswordCommand;
  wpCmdTable[static_cast<int>(WP_CMD_PARAMS) - WP_CMD_FIRST] = wpParamsCommand;
  wpCmdTable[static_cast<int>(WP_CMD_SEND) - WP_CMD_FIRST] = wpSendCommand;
  wpCmdTable[static_cast<int>(WP_CMD_WRITE) - WP_CMD_FIRST] = wpCmdWrite;
  wpCmdTable[static_cast<int>(WP_CMD_READ) - WP_CMD_FIRST] = wpCmdRead;
}
