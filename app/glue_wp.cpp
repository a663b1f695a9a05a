// The word processor's joins to the program: module 2's start routine, the
// start-up reads of the output side, the status line's indicators for the
// lower parts of the module, and the menu line shown in menu mode only.
#include "app/glue.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/linereader.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/cgi/cgi.h"
#include "graphics/cgm/cgm.h"
#include "graphics/statements/gfx.h"
#include "host/host.h"
#include "lang/system/fn_system.h"
#include "lang/proc/pfdebug.h"
#include "lingo/hyph.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/loop/super.h"
#include "wp/files/autosave.h"
#include "wp/ui/dispatch.h"
#include "wp/model/ctx.h"
#include "wp/files/docfile.h"
#include "wp/model/docio.h"
#include "wp/ui/editloop.h"
#include "wp/edit/hidden.h"
#include "wp/ui/ling.h"
#include "wp/model/model.h"
#include "wp/edit/motion.h"
#include "wp/layout/reformat.h"
#include "wp/ui/start.h"
#include "wp/edit/status.h"
#include "platform/cells.h"
#include "platform/clipboard.h"
#include "platform/scrgd.h"
#include "print/base/job.h"
#include "supervisor/keys/key.h"
#include "wp/output/display.h"
#include "wp/output/pagecmd.h"
#include "wp/output/pagefmt.h"
#include "wp/output/paginate.h"
#include "wp/output/paranum.h"
#include "wp/output/presets.h"

// Menu mode shows the menu line, command mode gives its row to the command words.
static void appWpTopButtons(int show) {
  if (!wpModuleActive) return;
  if (show) {
    if (wpMenuRing) mbtnBarShow();
    wpMenuLine();
    wpStatusLine();
  } else if (wpMenuRing) {
    mbtnBarHide();
  }
}

// The word processor's picture viewer: the metafile played on the screen
// driver, fitted to the screen with its proportions kept, until a key. A text
// terminal shows no pictures; headless the picture stays in the framebuffer.
// Every way out closes what was opened; the answer is 0, 42 when the user
// stopped the picture, or the message number of what went wrong.
static int appWpPictureView(const char* path) {
  constexpr int kMainResized = 0xF230;  // the key a resize of the window gives
  if (hostBackend() == HOST_BACKEND_TERMINAL) return 34837;
  cgiLoadHandlers();
  cgiError = 0;
  BfReader reader{};
  if (!cgiLive.cgmOpen(&reader, path)) return cgiError ? int{cgiError} : int{CGM_MSG_OPEN};
  CgiRect extent{0, 0, 32767, 32767};
  ColourRec background{};
  int result = 0;
  if (!cgiLive.cgmPlay(&reader, CGM_SCAN, &extent, &background)) {
    result = cgiError ? int{cgiError} : int{CGM_MSG_READ};
  } else {
    gdSelectScreen(0);
    gioInvalidateCells(-1, -1, -1, -1);
    // The document's caret would stand over the picture until the key.
    gioCaretHide();
    // The picture takes the whole window and is drawn again at each size
    // the user gives the window until another key.
    gdScreenFill(1);
    for (bool again = true; again && result == 0;) {
      again = false;
      if (!cgiLive.cgiOpen()) {
        result = cgiError ? int{cgiError} : int{CGM_MSG_NO_DEVICE};
        break;
      }
      cgiLive.cgiVdcExtent(&extent, 1, 0);
      if (!cgiLive.cgmPlay(&reader, CGM_PLAY, nullptr, nullptr)) result = cgiError ? int{cgiError} : int{CGM_MSG_READ};
      // What was drawn stays until a key, also after a picture that broke off.
      if (result != CGI_INTERRUPTED) again = keyGet() == kMainResized && result == 0;
      cgiLive.cgiClose();
    }
    gdScreenFill(0);
  }
  cgiLive.cgmClose(&reader);
  gioInvalidateCells(-1, -1, -1, -1);
  gioCaretShow();
  return result;
}

// The clipboard's picture into a new metafile "picNNNN.cgm" of the data
// folder, the first number whose file is not there; the metafile writer puts
// it in place only when it is whole.
static int appWpPictureCapture(char* path, int size) {
  int status = PIC_CLIP;
  GioDib* dib = gioClipGetPicture(&status);
  if (!dib) {
    gfxReportStatus(status);
    return 0;
  }
  char name[16], built[FILE_PATH_MAX];
  built[0] = 0;
  for (int n = 1; n <= 9999 && !built[0]; ++n) {
    std::snprintf(name, sizeof name, "pic%04d", n);
    FileRec rec{};
    if (!fileBuildName(name, FOLDER_DATA, "cgm", &rec) || std::strlen(fileGetPath(built, &rec)) >= WP_GRAPH_DATA ||
        std::strlen(built) >= static_cast<size_t>(size)) {
      built[0] = 0;
      break;
    }
    if (fileExistsPlain(&rec)) built[0] = 0;
  }
  if (!built[0]) {
    dibFree(dib);
    fileStatus = 4;
    fileCreateError();
    return 0;
  }
  status = dibToCgm(dib, built);
  dibFree(dib);
  if (status != PIC_OK) {
    gfxReportStatus(status);
    return 0;
  }
  std::snprintf(path, static_cast<size_t>(size), "%s", built);
  return 1;
}

void appWpInstall() {
  superModuleStarts[2] = wpModuleStartHook;
  superUp.wpTopButtons = appWpTopButtons;
  // A procedure's pause loop on the menus (mode 1) shows the menu line, on the
  // command line (mode 0) hides it.
  pfDbgUp.menuLine = [](int mode) { appWpTopButtons(mode == 1); };
  wpStart.printDefaultsLoad = wpPrintDefaultsLoad;
  wpStart.presetsLoad = wpPresetsLoad;
  wpCoreUp.fontIndicator = wpFontIndicator;
  wpCoreUp.modeIndicators = wpShowModes;
  wpCoreUp.redisplay = wpRedisplay;
  wpCoreUp.redisplayArea = wpRedisplayArea;
  wpCoreUp.drawRuler = wpDrawRuler;
  wpCoreUp.hScrollSync = wpHScrollSync;
  wpCoreUp.vScrollSync = wpVScrollSync;
  wpCoreUp.paraNumText = wpParaNumText;
  wpCoreUp.paraNumLine = wpParaNumLine;
  wpCoreUp.paraNumCounts = wpParaNumCounts;
  wpCoreUp.reformatAtCursor = wpReformatAtCursor;
  wpCoreUp.redisplayCurLine = wpRedisplayCurLine;
  wpCoreUp.drawLine = wpDrawLine;
  wpCoreUp.paintFrame = wpPaintFrame;
  wpCoreUp.noteCacheClear = [] { std::memset(wpNoteCache, 0, sizeof wpNoteCache); };
  wpCoreUp.hiddenExpand = wpHiddenExpandAtCursor;
  wpCoreUp.pictureView = appWpPictureView;
  wpCoreUp.pictureConvert = gfxConvertPicture;
  wpCoreUp.pictureCapture = appWpPictureCapture;
  // Pagination: a step at the frontier or between keys, a run from an
  // edited line, and the whole document (after a load, or when the option
  // switches it on), with what it still owes finished.
  wpCoreUp.paginateOne = wpPaginateStep;
  wpCoreUp.paginate = wpPaginate;
  wpFileUp.paginateAll = [] {
    wpPaginateAll(0);
    wpPaginatePending();
  };
  wpCmdsInstallHook = wpPageCmdsInstall;
  wpReformatFromHook = wpReformatFrom;
  // The reformatter hyphenates through the linguistic engines, in the
  // language their hyphenation service has open.
  wpHyphenEngine = lingHyphenEngine;
  lingHyLangChanged = [](int language) { wpHyphenEngineLang = language; };
  gioDocAreaHook = wpDocAreaRow;
  // A load that asks for it re-flows the whole document; a stop leaves the
  // abort word set.
  wpFileUp.reformatAll = [] {
    wpDocReformat(0, 0);
    return wpCtx.cx_abort ? 0 : 1;
  };
  // A loaded section's paper is worked out for the printer in use.
  wpFileUp.paperToDots = prPaperToDots;
  wpFileUp.updateSectionPaper = wpUpdateSectionPaper;
  wpMoveInstall();
  // The language's mouse-cursor function: the key router hands a mouse code
  // to the mouse placement and brings the window to the cursor.
  fnModUp.docCursorKey = wpCursorKeys;
  wpStart.editLoop = wpEditLoop;
  // The linguistic tools: the user dictionaries of a freed document are
  // saved, and the speech command reads a range of the document aloud.
  wpCoreUp.userDictDocFree = wpLingDocFreed;
  wpStart.speech = wpSpeakRange;
  wpStart.autosave = wpAutosave;
  wpControlKeysHook = wpControlKeys;
  wpDispatchReset();
}
