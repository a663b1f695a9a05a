// The information dialog: builds its lines from message texts and values
// into one bounded text area, then runs dialog 200 of the language library with
// the lines in its list box. A missing message gives an empty line and the
// rest is unchanged; no line is ever written past the area.
#include "supervisor/info.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/msg.h"
#include "core/sys.h"
#include "host/dialog.h"
#include "platform/app.h"
#include "platform/config.h"
#include "platform/window.h"
#include "supervisor/fti.h"

InfoLine infoLines[INFO_LINES];
int infoWidest;
static char infoText[INFO_TEXT];

static const char infoBanner[] = "4.5 Release Windows";

size_t infoLine(size_t pos, int line, const char* format, int number, const char* value) {
  if (line < 0 || line >= INFO_LINES || pos >= INFO_TEXT) return pos;
  const char* text = msgGetText(number, nullptr);
  if (!text) text = "";
  char* at = infoText + pos;
  size_t room = INFO_TEXT - pos;
  int n;
  if (!format) {
    // The message text is the format; a text without a conversion ignores the value.
    // only a single "%s" is taken as a conversion.
    const char* conv = std::strchr(text, '%');
    bool one = conv && conv[1] == 's' && !std::strchr(conv + 2, '%');
    n = one ? std::snprintf(at, room, "%.*s%s%s", static_cast<int>(conv - text), text, value ? value : "", conv + 2)
            : std::snprintf(at, room, "%s", text);
  } else if (!*format) {
    n = std::snprintf(at, room, "%s", text);
  } else {
    n = std::snprintf(at, room, "%s", text);
    if (n >= 0 && static_cast<size_t>(n) < room)
      n += std::snprintf(at + n, room - static_cast<size_t>(n), format, value ? value : "");  // our own formats
  }
  if (n < 0) n = 0;
  if (static_cast<size_t>(n) >= room) n = static_cast<int>(room - 1);  // cut at the area's end
  infoLines[line].text = at;
  infoLines[line].length = n;
  if (n > infoWidest) infoWidest = n;
  return pos + static_cast<size_t>(n) + 1;
}

void infoBuild() {
  std::memset(infoLines, 0, sizeof infoLines);
  std::memset(infoText, 0, sizeof infoText);
  infoWidest = 0;
  size_t pos = 0;
  pos = infoLine(pos, 0, "", 33798, nullptr);
  pos = infoLine(pos, 2, " %s", 33828, infoBanner);
  pos = infoLine(pos, 3, " %s", 34137, sysVersionText);
  char memory[64];
  std::snprintf(memory, sizeof memory, "%" PRId64 " %s", sysFreeMemory(), gioPlatform() == GIO_PLATFORM_CE ? "WinCE" : "Win32S");
  pos = infoLine(pos, 7, " %s", 33775, memory);
  char folder[FTI_FOLDER_MAX + 2] = "";
  if (sysFolders[1]) {
    std::snprintf(folder, sizeof folder, "%s", sysFolders[1]);
    size_t n = std::strlen(folder);
    if (n > 0) folder[n - 1] = '\0';
  }
  pos = infoLine(pos, 8, " %s", 33947, folder);
  pos = infoLine(pos, 9, "", 33945, nullptr);
  char cwd[FTI_FOLDER_MAX + 2];
  if (!sysGetCwd(cwd, sizeof cwd)) cwd[0] = '\0';
  pos = infoLine(pos, 10, " %s", 33948, cwd);
  for (int i = 0; i < 5; ++i) pos = infoLine(pos, 12 + i, "", 34166 + i, nullptr);
  for (int i = INFO_BLOCK_FIRST; i <= INFO_BLOCK_LAST; ++i)
    pos = infoLine(pos, i, "", INFO_MSG_BLOCK + i - INFO_BLOCK_FIRST, nullptr);
}

int infoListTexts(const char** out, int max) {
  // Entries of the block shown as blank lines.
  static const int blank[] = {11, 36, 46, 80, 83, 86};
  int n = 0;
  for (int i = 0; i < INFO_BLOCK_FIRST && n < max; ++i)
    if (infoLines[i].text && infoLines[i].length > 0) out[n++] = infoLines[i].text;
  for (int i = INFO_BLOCK_FIRST; i <= INFO_BLOCK_LAST && n < max; ++i) {
    int entry = i - INFO_BLOCK_FIRST;
    bool isBlank = false;
    for (int b : blank) isBlank = isBlank || b == entry;
    out[n++] = isBlank || !infoLines[i].text ? "" : infoLines[i].text;
  }
  return n;
}

// The dialog's commands: OK (1) and command 1000 close it with 0.
static int AboutKorve(HostDlg* dlg, int id, int code, void*) {
  if (code == HOST_DLGN_CLICKED && (id == 1 || id == 1000)) {
    hostDlgEnd(dlg, 0);
    return 1;
  }
  if (code == HOST_DLGN_CANCEL) {
    hostDlgEnd(dlg, 0);
    return 1;
  }
  return 0;
}

int infoBoxShow() {
  infoBuild();
  HostDlgTemplate t;
  if (!hostResDialog(cfgLanguage(), INFO_DIALOG, &t)) return -1;
  HostDlg* dlg = hostDlgCreate(&t);
  if (!dlg) return -1;
  const char* texts[INFO_LINES];
  int n = infoListTexts(texts, INFO_LINES);
  for (int i = 0; i < n; ++i) hostDlgListAdd(dlg, INFO_LIST, texts[i]);
  int owner = gioCurrentWindow();
  int result = hostDlgRun(dlg, owner > 0 ? gioWindowHandle(owner) : 0, AboutKorve, nullptr);
  hostDlgFree(dlg);
  return result == 0 ? 0 : (result < 0 ? -1 : 0);
}
