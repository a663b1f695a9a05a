// The import and export commands of files of other programs, the worksheet an
// import fills, and command 64 (the Lotus import), which shares it.
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/textcodec.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "ss/core/commands.h"
#include "ss/core/display.h"
#include "ss/core/module.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "ss/files/sheet/files.h"
#include "ss/files/exchange/foreign.h"
#include "ss/files/exchange/lotus.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"

SsForeignReader ssForeignReaders[FF_IMPORT_KINDS];
SsForeignWriter ssForeignWriters[FF_WRITERS];

void ssForeignTablesReset() {
  ssForeignReaders[FF_IMPORT_DIF] = ssDifRead;
  ssForeignReaders[FF_IMPORT_SYLK] = ssSylkRead;
  ssForeignReaders[FF_IMPORT_TEXT] = ssTextRead;
  ssForeignReaders[FF_IMPORT_DIF_COLUMNS] = ssDifReadColumns;
  ssForeignWriters[FF_WRITE_DIF] = ssDifWrite;
  ssForeignWriters[FF_WRITE_DOC] = ssDocWrite;
  ssForeignWriters[FF_WRITE_DATA] = ssDataWrite;
  ssForeignWriters[FF_WRITE_TEXT] = ssTextWrite;
  ssForeignWriters[FF_WRITE_LOTUS] = ssLotusExport;
}

namespace {

// Default extensions by table position; export kinds pick their position.
const char* const kExtensions[7] = {"wks", "doc", "txt", "dat", "dif", "wk1", "asc"};

struct ForeignInit {
  ForeignInit() { ssForeignTablesReset(); }
} foreignInit;

void currentIs(SheetRec* s) {
  ssCurSheet = s;
  calcSheet = s;
}

// Reads the file name parameter into a file record with a default extension.
int nameParam(const char* ext, FileRec* file) {
  std::memset(file, 0, sizeof *file);
  file->handle = -1;
  const char* text = prmText();
  if (!text || !*text || !fileBuildName(text, FOLDER_DATA, ext, file) || !file->path[0]) {
    ssCoreCalls.error(FF_MSG_BAD_NAME);
    return 0;
  }
  return 1;
}

// The whole-sheet walk: the largest column and the last row seen.
int16_t extentCol, extentRow;
void exportExtent() {
  if (ssWalkColNo > extentCol) extentCol = ssWalkColNo;
  extentRow = ssWalkRowNo;
}

}  // namespace

const char* ssExportExtension(int kind) {
  switch (kind) {
    case 0: return kExtensions[4];
    case 1: return kExtensions[1];
    case 2: return kExtensions[3];
    case 3: return kExtensions[2];
    case 5: return kExtensions[5];
    case 18: return kExtensions[6];
    default: return kExtensions[0];
  }
}

// ---- The worksheet of an import ---------------------------------------------------

int ssForeignSheetOpen(FileRec* file, int withFolder) {
  char stem[FILE_PATH_MAX];
  if (withFolder) fileGetPathStem(stem, file);
  else fileGetStem(stem, file);
  int opened = ssSheetOpen(stem, SO_READ_ONLY_OK | SO_NO_FILE, nullptr);
  if (!opened) return 0;
  SheetRec* s = ssCurSheet;
  if (s && s->fileKind) {
    // A worksheet file of that name: its cells come first, so that saving the
    // worksheet later keeps them.
    if (!ssLoadContents(LM_KEEP, opened)) return 0;
    currentIs(s);
  }
  return opened;
}

void ssForeignSheetShow(SheetRec* sheet, int openResult) {
  SheetRec* previous = ssFirstWindow.sheet;
  if ((openResult == SO_OPENED_DROP || openResult == SO_CREATED_DROP) && previous && previous != sheet) {
    ssFirstWindow.sheet = nullptr;
    bool shown = false;
    for (SsWindow* w = &ssFirstWindow; w; w = w->listNext)
      if (w->sheet == previous) shown = true;
    if (!shown) {
      ssSheetClose(previous);
      ssSheetUnlink(previous);
    }
  }
  // The cursor starts at the cell the file names, else at R1C1, and the view
  // shows it; a new worksheet's view holds no cell yet (row and column 0).
  SsView& v = sheet->view;
  if (v.curRow < 1) v.curRow = 1;
  if (v.curCol < 1) v.curCol = 1;
  ssWindowAttach(&ssFirstWindow, sheet, 1);
  if (ssCurRow != v.curRow || ssCurCol != v.curCol) {
    v.topRow = v.curRow;
    v.leftCol = v.curCol;
    ssWindowAttach(&ssFirstWindow, sheet, 0);
  }
  currentIs(sheet);
  ssFirstWindow.v.curRow = ssCurRow;
  ssFirstWindow.v.curCol = ssCurCol;
  ssPaintWindow(&ssFirstWindow);
  ssStatusValid = 0;
}

void ssForeignSheetDrop(SheetRec* sheet, int row, int col) {
  bool shown = false;
  for (SsWindow* w = &ssFirstWindow; w; w = w->listNext)
    if (w->sheet == sheet) shown = true;
  if (!shown && sheet) {
    ssSheetClose(sheet);
    ssSheetUnlink(sheet);
  }
  currentIs(ssFirstWindow.sheet);
  ssCurRow = static_cast<int16_t>(row);
  ssCurCol = static_cast<int16_t>(col);
  ssStatusValid = 0;
}

// ---- Export files and output ------------------------------------------------------

int ssExportCreate(FileRec* file, int tempFile) {
  if (!tempFile) {
    if (fileCreate(file)) return 1;
    ssCoreCalls.error(FF_MSG_CREATE);
    return 0;
  }
  char stem[FILE_PATH_MAX];
  fileGetStem(stem, file);
  const char* base = fileBaseName(file->path);
  const char* dot = std::strrchr(base, '.');
  char path[FILE_PATH_MAX];
  int fd = fileTempCreate(stem[0] ? stem : "send", dot ? dot : "", path, sizeof path);
  if (fd < 0) {
    ssCoreCalls.error(FF_MSG_CREATE);
    return 0;
  }
  strCopyN(file->path, path, FILE_PATH_MAX - 1);
  file->handle = fd;
  file->flags = FILE_OPEN | FILE_CREATED;
  file->mode = FM_RW_EXCL;
  return 1;
}

int ssExportFinish(FileRec* file, int ok) {
  if (!fileClose(file)) ok = 0;
  if (!ok) fileDelete(file);
  return ok;
}

// An export always makes a new file, and a new text file gets LF line ends.
std::string ssLineEnd() { return "\n"; }

int ssShownWidth(SheetRec* s, int row, int col) {
  ssCellText(s, row, col);
  ssDispDefaults(s);
  ssValueText(0);
  return static_cast<int>(std::strlen(ssDispText)) + 1;
}

int ssImportWidthLimit() {
  // The cell columns of the first window, which shows what was imported: a
  // wider column would put its right-aligned values past the window's edge.
  const SsWindow& w = ssFirstWindow;
  const int room = w.lastScreenCol - w.firstScreenCol + 1 - w.v.rowNumWidth;
  if (w.lastScreenCol > 0 && room > 0) return room;
  // No window laid out yet: the screen less its frame and the row numbers.
  const int cols = ScreenLayout[LAY_COLUMNS] > 0 ? ScreenLayout[LAY_COLUMNS] : 80;
  return cols - 2 - SS_MARGIN;
}

void SsOutBuf::put(const char* text, size_t n) {
  if (failed) return;
  if (utf8) tcToUtf8(text, n, data);
  else data.append(text, n);
  if (data.size() + reserve >= size) flush();
}

void SsOutBuf::put(const char* text) { put(text, std::strlen(text)); }

void SsOutBuf::byte(int b) {
  char c = static_cast<char>(b);
  put(&c, 1);
}

bool SsOutBuf::flush() {
  if (failed) return false;
  if (!data.empty() && !fileWrite(static_cast<long>(data.size()), data.data(), file)) failed = true;
  data.clear();
  return !failed;
}

namespace {

int importRun(int kind, FileRec* file, int startup) {
  if (!ssImportOpen(file)) {
    ssCoreCalls.error(FF_MSG_CANNOT_OPEN);
    if (startup) ssPaintWindow(&ssFirstWindow);
    return 0;
  }
  int opened = ssForeignSheetOpen(file, 0);
  if (!opened) {
    fileClose(file);
    return 0;
  }
  SheetRec* s = ssCurSheet;
  if (s->file.flags & FILE_OPEN) {
    if (s->file.mode == FM_READ_SHARED || fileCloseDocsPref()) fileClose(&s->file);
  }
  if (s->recalcNeeded) s->recalcNeeded = 1;
  // The DIF and text readers store from the new sheet's cursor: R1C1 for a
  // new sheet, never the cell the previous sheet's cursor was on.
  ssCurRow = s->view.curRow < 1 ? 1 : s->view.curRow;
  ssCurCol = s->view.curCol < 1 ? 1 : s->view.curCol;
  int ok = 0;
  SsForeignReader reader = kind >= 0 && kind < FF_IMPORT_KINDS ? ssForeignReaders[kind] : nullptr;
  if (!reader) ssCoreCalls.error(FF_MSG_BAD_KIND);
  else ok = reader();
  s->changed = 1;
  ssCellsChanged = 1;
  ssImportClose();
  fileClose(file);
  ssForeignSheetShow(s, opened);
  // What the file held and the worksheet did not take is said once, over the
  // worksheet that shows what it did take.
  ssImportNotesShow();
  return ok;
}

}  // namespace

int ssImportCommand() {
  ssRecordGoto();
  int kind = ssParamByte();
  FileRec file;
  const bool dif = kind == FF_IMPORT_DIF || kind == FF_IMPORT_DIF_COLUMNS;
  if (!nameParam(dif ? "dif" : "", &file)) return 0;
  return importRun(kind, &file, 0);
}

int ssImportStartup() {
  FileRec file;
  std::memset(&file, 0, sizeof file);
  file.handle = -1;
  char name[SS_NAME_MAX + 1];
  strCopyN(name, cmdLineBuffer, sizeof name - 1);
  cmdLineBuffer[0] = 0;
  strSqueeze(name);
  if (!name[0] || !fileBuildName(name, FOLDER_HOME, "", &file) || !file.path[0]) {
    ssCoreCalls.error(FF_MSG_BAD_NAME);
    ssPaintWindow(&ssFirstWindow);
    return 0;
  }
  return importRun(FF_IMPORT_TEXT, &file, 1);
}

// ---- Export ------------------------------------------------------------------------------

int ssExportCommand() {
  ssRecordGoto();
  int whole = ssParamByte();
  if (whole) {
    extentCol = 1;
    extentRow = 1;
    ssWalkCellFn = exportExtent;
    ssRangeWalk(1);
    ssRangeRow1 = 1;
    ssRangeCol1 = 1;
    ssRangeRow2 = extentRow;
    ssRangeCol2 = extentCol;
  } else if (!ssParamRange(0)) {
    return 0;
  }
  ssLotusWk1 = 0;
  int kind = ssParamByte();
  const char* ext = ssExportExtension(kind);
  if (kind == 5) ssLotusWk1 = 1;
  FileRec file;
  if (!nameParam(ext, &file)) return 0;
  int k = kind == 5 ? FF_WRITE_LOTUS : kind & 15;
  if (k >= FF_WRITERS) {
    ssCoreCalls.error(FF_MSG_BAD_KIND);
    return 0;
  }
  // The data writer separates by blanks for kind 2, by commas for kind 18.
  if (kind == 2) ssCommandCode = static_cast<int16_t>(-ssCommandCode);
  SsForeignWriter w = ssForeignWriters[k];
  if (!w) {
    noiseError();
    return 0;
  }
  return w(&file, whole, 0);
}

// ---- Command 64 ---------------------------------------------------------------------------

int ssLotusImportCommand() {
  int row = ssCurRow, col = ssCurCol;
  int wk1 = ssParamByte();
  ssLotusWk1 = wk1 ? 1 : 0;
  FileRec file;
  if (!nameParam(wk1 ? "wk1" : "wks", &file)) return 0;
  if (!fileOpen(&file, FM_READ)) {
    ssCoreCalls.error(LT_MSG_CANNOT_OPEN);
    return 0;
  }
  SheetRec* previous = ssFirstWindow.sheet;
  int opened = ssForeignSheetOpen(&file, 1);
  if (!opened) {
    fileClose(&file);
    currentIs(previous);
    return 0;
  }
  SheetRec* s = ssCurSheet;
  s->changed = 1;
  ssCellsChanged = 1;
  if ((s->file.flags & FILE_OPEN) && s->file.mode == FM_READ_SHARED && fileCloseDocsPref()) fileClose(&s->file);
  int ok = ssLotusRead(&file);
  fileClose(&file);
  if (!ok) {
    ssForeignSheetDrop(s, row, col);
    return 0;
  }
  ssForeignSheetShow(s, opened);
  return 1;
}

void ssDispDefaults(const SheetRec* s) {
  if (ssDispKind & SK_ALIGN) return;
  const bool text = ssDispForm == SS_DISP_TEXT;
  ssDispKind = static_cast<uint16_t>((ssDispKind & ~SK_ALIGN) | ((text ? s->labelKind : s->valueKind) & SK_ALIGN));
  if (!text) ssDispAttr = static_cast<uint16_t>((ssDispAttr & SA_RESULT) | (s->valueAttr & ~SA_RESULT));
}
