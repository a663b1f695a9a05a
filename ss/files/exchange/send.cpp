// Sending a range: the range is written as text, data or a document into a
// new file of the per-user temporary folder, and that file, a picture and a
// subject are left as a send request that the communications module takes
// up when it starts. Speaking: the cells of a range read aloud.
#include "ss/files/exchange/send.h"

#include <cstring>
#include <strings.h>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "ss/core/commands.h"
#include "ss/core/display.h"
#include "ss/core/module.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "ss/files/exchange/foreign.h"
#include "supervisor/base/handover.h"
#include "supervisor/speech/tts.h"
#include "supervisor/base/state.h"

// Leaves send requests for another module and reads cells aloud. The send command takes its
// parameters in a fixed order and gathers the picture path, the subject and the path of the
// written file in local copies. The shared request is touched after the last step that can fail,
// so a refused command leaves an earlier request as it was. Speaking walks the range given as
// parameter and goes through these two pointers, so other routines can be put in their place.
int (*ssSpeakText)(int kind, const char* text) = ttsSpeak;
void (*ssSpeakCue)(int n) = ttsCue;

namespace {

enum : int { FORM_TEXT = 0, FORM_DATA = 1, FORM_DOC = 2 };

char* copyOf(const char* text) {
  size_t n = std::strlen(text);
  char* c = static_cast<char*>(memAlloc(n + 1));
  if (c) std::memcpy(c, text, n + 1);
  return c;
}

}  // namespace

int ssSendCommand() {
  ssRecordGoto();
  int mode = ssParamByte();
  // The high four bits choose the kind, the low four its options. Mode 0x25 is kind 2 with options
  // 5: a range is needed, it goes out as a document, and a picture name follows.
  int kind = (mode >> 4) & 15, low = mode & 15;
  bool needRange = true, picture = false;
  int form = FORM_TEXT;
  switch (kind) {
    case 2:
      needRange = low & 1;
      form = (low & 1) ? FORM_DOC : FORM_TEXT;
      picture = low & 4;
      break;
    case 3:
      form = FORM_DATA;
      break;
    case 4:
      needRange = !(low & 4);
      form = (low & 1) ? FORM_DOC : (low & 2) ? FORM_DATA : FORM_TEXT;
      picture = low & 4;
      break;
    default:
      break;
  }
  char* picturePath = nullptr;
  if (picture) {
    const char* name = prmText();
    FileRec f;
    std::memset(&f, 0, sizeof f);
    f.handle = -1;
    if (!name || !*name || !fileBuildName(name, FOLDER_DATA, "cgm", &f) || !f.path[0]) {
      ssCoreCalls.error(SD_MSG_BAD_PICTURE);
      return 0;
    }
    if (!fileExistsPlain(&f)) {
      ssCoreCalls.error(SD_MSG_NO_PICTURE);
      return 0;
    }
    FileRec g;
    std::memset(&g, 0, sizeof g);
    g.handle = -1;
    if (!fileBuildName(name, FOLDER_START, "cgm", &g) || !g.path[0]) g = f;
    picturePath = copyOf(g.path);
    if (!picturePath) return 0;
  }
  if (needRange && !ssParamRange(0)) {
    memFree(&picturePath);
    return 0;
  }
  // An empty subject text leaves this null and the command goes on; a failed copy ends it.
  char* subject = nullptr;
  if (ssParamByte()) {
    const char* text = prmText();
    if (text && *text && !(subject = copyOf(text))) {
      memFree(&picturePath);
      return 0;
    }
  }
  char* attachment = nullptr;
  if (needRange) {
    SheetRec* s = ssRangeSheet ? ssRangeSheet : ssCurSheet;
    const char* stem = s ? s->name : "";
    if (!s || !*stem || strcasecmp(stem, ssDefaultName) == 0) {
      const char* t = msgGetText(SD_MSG_UNTITLED_STEM, nullptr);
      stem = t && *t ? t : "sheet";
    }
    FileRec f;
    std::memset(&f, 0, sizeof f);
    f.handle = -1;
    int ok = fileBuildName(stem, FOLDER_HOME, "iff", &f) && f.path[0];
    if (ok) {
      // The command code is put back after the write, so a value left there by a writer does not
      // outlast it.
      int16_t saved = ssCommandCode;
      if (form == FORM_DATA) ok = ssDataWrite(&f, 0, 1);
      else if (form == FORM_DOC) ok = ssDocWrite(&f, 0, 1);
      else ok = ssTextWrite(&f, 0, 1);
      ssCommandCode = saved;
    }
    if (ok) attachment = copyOf(f.path);
    // When the file was written but its path could not be copied, the file is deleted, as no
    // request would name it.
    if (!ok || !attachment) {
      if (ok) {
        FileRec gone = f;
        fileDelete(&gone);
      }
      memFree(&subject);
      memFree(&picturePath);
      return 0;
    }
  }
  // The request owns its three texts: the old ones are freed and the new ones handed over without
  // another copy. The mode is stored as 1 when it was 0, so sysSendMode is nonzero after a
  // prepared request.
  SuperSendRequest& r = superSendRequest;
  memFree(&r.attachment);
  memFree(&r.picture);
  memFree(&r.subject);
  r.attachment = attachment;
  r.picture = picturePath;
  r.subject = subject;
  r.kind = kind;
  r.form = form;
  ++r.pending;
  sysSendMode = static_cast<int16_t>(mode ? mode : 1);
  return 1;
}

int ssSpeakRange() {
  if (!ssParamRange(0)) return 0;
  SheetRec* s = ssRangeSheet ? ssRangeSheet : ssCurSheet;
  if (!s) return 0;
  for (int row = ssRangeRow1; row <= ssRangeRow2; ++row)
    for (int col = ssRangeCol1; col <= ssRangeCol2; ++col) {
      ssCellText(s, row, col);
      // A number goes through ssValueText before ssDispText is read. An empty cell is still
      // spoken, as an empty text.
      if (ssDispForm == SS_DISP_NUMBER) ssValueText(24);
      const char* text = ssDispForm == SS_DISP_EMPTY ? "" : ssDispText;
      ssCellFetch(s, row, col);
      ssSpeakCue(ssFetchCell ? ssKindFont(ssFetchCell->kind) : 0);
      if (!ssSpeakText(TTS_SENTENCE, text)) return 1;
    }
  return 1;
}
