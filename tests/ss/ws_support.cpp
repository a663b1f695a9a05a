// Fixture of the worksheet-file tests (see ws_support.h).
#include "ws_support.h"

#include <cstring>

#include "../common/headless_screen.h"
#include "core/bytes.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/pwkey.h"
#include "core/sys.h"
#include "lang/commands/cmd.h"
#include "ss/core/module.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "ss/files/sheet/files.h"
#include "ss/files/sheet/wsformat.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"

// These are static because the hooks below are plain functions with no fixture object to reach.
// They therefore outlive a single test, and SetUp has to empty them.
std::vector<int> WsFileTest::notices;
std::vector<int> WsFileTest::prompts;
std::vector<std::string> WsFileTest::answers;
std::string WsFileTest::readOnlyPath;

namespace {

// What is left of the script: keys() replaces it whole, and scriptedKey() takes characters off its
// front.
std::string scripted;
const char* savedInstall;
void (*savedSound)(int);
void noSound(int) {}

// A key pushed back comes before the script, so a test can mix both. A used-up script returns 763
// on every call, so a reader asking for more keys than were typed still gets one. The cast keeps
// characters above 127 from turning into negative key codes.
int scriptedKey() {
  if (keyPushedBack()) return keyUngetTake();
  if (scripted.empty()) return 763;
  char c = scripted[0];
  scripted.erase(0, 1);
  return c == '\r' ? 749 : static_cast<unsigned char>(c);
}

void notice(int number, int, const char*) { WsFileTest::notices.push_back(number); }

// The edit prompts: recorded, answered in turn.
int editPrompt(int message, const char*, int, char* out, int outSize) {
  WsFileTest::prompts.push_back(message);
  // The queue goes first and SsTest::editAnswer serves once it is empty: with "alpha" and "fresh"
  // queued, the third prompt gets editAnswer. An empty string in the queue uses up its turn and
  // returns 0, with the output left untouched.
  std::string a = SsTest::editAnswer;
  if (!WsFileTest::answers.empty()) {
    a = WsFileTest::answers.front();
    WsFileTest::answers.erase(WsFileTest::answers.begin());
  }
  if (a.empty()) return 0;
  std::snprintf(out, static_cast<size_t>(outSize), "%s", a.c_str());
  return 1;
}

// A file that the user may only read: opening it for writing is refused.
int openCheck(FileRec* f) {
  // Only a mode with bit 0x0002 set is refused, and only when the path matches exactly; other
  // opens pass.
  if (!WsFileTest::readOnlyPath.empty() && (f->mode & 0x0002) && WsFileTest::readOnlyPath == f->path) return 0;
  return 1;
}

}  // namespace

void WsFileTest::SetUp() {
  SsTest::SetUp();
  // A fatal failure inside a called function returns from that function only; the wrapper makes
  // SetUp stop here too.
  ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, false));
  superLayoutFromScreen(scrScreenCols, scrScreenRows);
  superQuit = 0;
  superExitCode = SUPER_EXIT_END;
  savedSound = noiseSound;
  noiseSound = noSound;
  std::strcpy(ssDefaultName, "Untitled");
  std::strcpy(ssDefaultFile, "untitled.bws");
  std::snprintf(fileFolderTable[FOLDER_DATA], FILE_DIR_MAX, "%s", dir.path.c_str());
  std::strcpy(sheet->name, ssDefaultName);
  std::strcpy(sheet->file.path, ssDefaultFile);
  ssWindowFirstInit();
  ssWindowAttach(&ssFirstWindow, sheet, 0);
  ssModuleCalls.save = ssSaveCommand;
  ssModuleCalls.load = ssLoadStartup;
  ssModuleCalls.writeCopy = ssFileWriteCopy;
  ssModuleCalls.fileCommand = ssFilesCommand;
  ssCoreCalls.editText = editPrompt;
  fileUp.message = notice;
  fileHooks.open = openCheck;
  savedInstall = sysInstallPath;
  sysInstallPath = KORVE_BUILD_ROOT "/";
  pwRounds = 1000;
  keyModuleSource = scriptedKey;
  scripted.clear();
  notices.clear();
  prompts.clear();
  answers.clear();
  readOnlyPath.clear();
  wsEmitLimit = 0;
  msgErrorCount = 0;
}

// Puts back the globals and hooks SetUp replaced, so the next test starts from the defaults. The
// base fixture is taken down last, as it was set up first.
void WsFileTest::TearDown() {
  wsEmitLimit = 0;
  keyModuleSource = keySourceDefault;
  pwRounds = PW_ROUNDS;
  sysInstallPath = savedInstall;
  fileHooksReset();
  fileUpcallsReset();
  ssModuleReset();
  fileFolderTable[FOLDER_DATA][0] = '\0';
  noiseSound = savedSound;
  superStateReset();
  superHooksInit();
  headlessScreenClose();
  SsTest::TearDown();
}

int WsFileTest::run(int code, std::vector<uint8_t> params) { return ssTestCommand(code, params); }

std::vector<uint8_t> WsFileTest::text(const std::string& t) {
  std::vector<uint8_t> p{CP_TEXT};
  p.insert(p.end(), t.begin(), t.end());
  p.push_back(0);
  return p;
}

int WsFileTest::save(const std::string& name) {
  std::vector<uint8_t> p{1};
  std::vector<uint8_t> t = text(name);
  p.insert(p.end(), t.begin(), t.end());
  return run(71, p);
}

int WsFileTest::load(const std::string& name, int mode, const std::string& range) {
  std::vector<uint8_t> p = text(name);
  // The mode is a single byte; combining adds its operation from bit 5 up, so mode 0x0D with
  // operation 1 arrives as 0x2D.
  p.push_back(static_cast<uint8_t>(mode));
  if (!range.empty()) {
    std::vector<uint8_t> r = text(range);
    p.insert(p.end(), r.begin(), r.end());
  }
  return run(68, p);
}

void WsFileTest::fixture(const std::string& name) { put(at(name), get(KORVE_TEST_DATA "/" + name)); }

void WsFileTest::keys(const std::string& typed) { scripted = typed; }

void WsFileTest::number(int row, int col, double v) {
  // A failed ASSERT leaves only this helper; the calling test runs on, marked as failed.
  ASSERT_EQ(ssCellStore(ssCurSheet, row, col, v, nullptr, SK_NUMBER, 0, 0), 1);
}
void WsFileTest::label(int row, int col, const char* t) {
  ASSERT_EQ(ssCellStore(ssCurSheet, row, col, 0, t, SK_LABEL, 0, 0), 1);
}
void WsFileTest::formula(int row, int col, const char* f) {
  ASSERT_EQ(ssCellStore(ssCurSheet, row, col, 0, f, SK_FORMULA, 0, 0), 1);
}

size_t wsHeaderLength(const std::string& file) {
  // The size is tested first, so the signature and the length at offset 4 are read only when
  // present.
  if (file.size() < DOC_FIXED || static_cast<uint8_t>(file[0]) != DOC_SIGNATURE) return 0;
  return DOC_FIXED + memGetUShort(file.data() + 4);
}

std::vector<WsRec> wsRecords(const std::string& file) {
  std::vector<WsRec> out;
  size_t at = wsHeaderLength(file);
  // Each head holds its own record's kind but the length of the record after it, so the first
  // length must be known beforehand. If the first head gives 12, the second record starts 300
  // bytes after the header and is 12 long. A length under 2 ends the walk, since no head would
  // fit.
  int len = WS_HEADER_LEN;
  while (at + 2 <= file.size() && len >= 2) {
    uint16_t head = memGetUShort(file.data() + at);
    out.push_back({at, static_cast<uint16_t>(head & WS_KIND_MASK), len});
    // The end record is already in the list here; its length bits are not followed.
    if ((head & WS_KIND_MASK) == WS_END) break;
    at += static_cast<size_t>(len);
    len = head & WS_LENGTH_MASK;
  }
  return out;
}

int wsOpenSheets() {
  int n = 0;
  for (SheetRec* s = ssSheetList; s; s = s->next) ++n;
  return n;
}

double wsNumberAt(SheetRec* s, int row, int col) {
  CellRec* c = ssTestCell(s, row, col);
  if (!c) return -999;
  // The mask drops flags such as SK_LOCKED, so a locked number cell still reads as a number.
  if ((c->kind & SK_CONTENT) == SK_NUMBER) return ssNumber(c)->value;
  if ((c->kind & SK_CONTENT) == SK_FORMULA) return ssFormula(c)->result.num;
  return -998;
}
