// The port control that brackets every print job, and the byte output shared
// by the printer families: escape sequences, counted command strings, text
// runs and PostScript lines all leave through prPutByte. The prologue and
// trailer are library members copied line by line; the member is closed on
// every way out, and its lines are kept for the next job of the same printer.
#include "print/base/output.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/linereader.h"
#include "core/msg.h"
#include "core/reslib.h"
#include "lang/functions/fn_calendar.h"
#include "print/base/fontchange.h"
#include "print/base/hook.h"
#include "print/base/port.h"
#include "supervisor/keys/msgshow.h"

void prPutByteNoPort(int) { prAbortFlag = 1; }

void prPutCharPlain(int ch) {
  prPutByte(ch);
  prHeadCol = static_cast<uint16_t>(prHeadCol + prCharWidth);
}

PrPutByteFn prPutByte = prPutByteNoPort;
PrPutCharFn prPutChar = prPutCharPlain;
uint16_t prCharWidth;

void prOutputReset() {
  prPutByte = prPutByteNoPort;
  prPutChar = prPutCharPlain;
  prCharWidth = 0;
}

int prPortControl(int op) {
  switch (op) {
    case 0:
    case 2:
      prAbortFlag = prStopFlag = 0;
      prBusyMessage = op == 0 ? PR_MSG_BUSY : PR_MSG_BUSY_PLOT;
      return pvwActive;
    case 1: return pvwActive;
    case 3:
      prBusyMessage = PR_MSG_BUSY;
      return pvwActive;
    default:
      prAbortFlag = prStopFlag = 1;
      return msgError(PR_MSG_BAD_PORT_OP);
  }
}

// ---------------------------------------------------------------------------
// Sending

void prPutBytes(const uint8_t* bytes, int count) {
  if (prPutByte == prOutByte) {
    prOutBytes(bytes, count);
    return;
  }
  for (int i = 0; i < count; ++i) prPutByte(bytes[i]);
}

int prSendBytes(const void* bytes, int count) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  if (p && !prAbortFlag) {
    // The port stops taking bytes once the job is cancelled: its own
    // failure is the only way one is cancelled halfway.
    if (prPutByte == prOutByte) prOutBytes(p, count);
    else
      for (int i = 0; i < count && !prAbortFlag; ++i) prPutByte(p[i]);
  }
  return prAbortFlag ? 0 : 1;
}

int prSendString(const char* text) { return text ? prSendBytes(text, static_cast<int>(std::strlen(text))) : 0; }

int prSendCounted(const CStr* s) { return s ? prSendBytes(cstrBytes(s), cstrLen(s)) : 0; }

int prSendLine(const char* text) {
  if (text) prPutBytes(reinterpret_cast<const uint8_t*>(text), static_cast<int>(std::strlen(text)));
  prPutByte(10);
  return 1;
}

void prSendText(const uint8_t* bytes, int count) {
  if (!bytes || count <= 0) return;
  // The character routines and their tables take the printer side's code
  // page: each byte of the program's Windows-1252 text is converted first.
  const PrFont* f = prCurFont;
  prStandInOwed = 0;
  if (f && f->pf_widths) {
    for (int i = 0; i < count; ++i) {
      prCharWidth = static_cast<uint16_t>(f->pf_widths[bytes[i]]);
      prPutText(bytes[i]);
    }
    return;
  }
  prCharWidth = f ? f->pf_advance : 0;
  for (int i = 0; i < count; ++i)
    if (!prStandInTakes(bytes, i, count)) prPutText(bytes[i]);
}

int prSendPair(int side, const PrStrPair* pair) {
  const CStr* s = pair ? (side ? pair->ps_on : pair->ps_off) : nullptr;
  return s ? prSendCounted(s) : prSendBytes(nullptr, 0);
}

// ---------------------------------------------------------------------------
// Prologue and trailer

namespace {

enum : int { PR_PS_MEMBER_TYPE = 15 };

// Error message n, a format of the member's name.
void prMemberError(int n, const char* name) {
  char format[256];
  msgGetText(n, format, sizeof format);
  msgErrorf(format, name);
}

// One line of a copied member, the creation date after its second line when
// dated.
void prSendCopiedLine(const char* line, int n, int dated) {
  prSendLine(line);
  if (dated && n == 2) {
    char date[128] = "", time[64] = "";
    calcTodayText(date);
    calcNowTimeText(time);
    prSendString("%%Creation Date: ");
    prSendString(date);
    prSendString(" ");
    prSendLine(time);
  }
}

// The lines of members copied whole, as read the first time: the terminal
// opens a job for every print request of the far end, and reading the
// prologue and trailer from the library again for each one costs a seek and
// a read per line. Only a copy that reached the member's end is kept. The
// lines belong to the description and the libraries they were read under, so
// a description freed or made anew, or the libraries closed or opened again,
// drop them all.
struct PrKeptMember {
  std::string name;
  std::vector<std::string> lines;
};
struct PrKeptMembers {
  uint32_t descChanges = 0, libChanges = 0;
  std::vector<PrKeptMember> members;
};
PrKeptMembers& prKept() {
  static PrKeptMembers kept;
  return kept;
}

const PrKeptMember* prKeptFind(const char* name) {
  PrKeptMembers& k = prKept();
  if (k.descChanges != prDescChanges || k.libChanges != resLibChanges) {
    k.members.clear();
    k.descChanges = prDescChanges;
    k.libChanges = resLibChanges;
    return nullptr;
  }
  for (const PrKeptMember& m : k.members)
    if (m.name == name) return &m;
  return nullptr;
}

// The copy behind prCopyLines; the lines sent are added to kept when given.
int prCopyLinesKeeping(FileRec* f, const char* name, int dated, std::vector<std::string>* kept) {
  char line[PR_LINE_MAX];
  for (int n = 1; fileReadLine(PR_LINE_MAX, line, f); ++n) {
    prSendCopiedLine(line, n, dated);
    if (kept) kept->emplace_back(line);
  }
  const int ended = fileStatus == FST_END;
  fileClose(f);
  if (ended) return 0;
  prMemberError(PR_MSG_MEMBER_READ, name);
  return PR_MEMBER_FAILED;
}

}  // namespace

int prCopyLines(FileRec* f, const char* name, int dated) { return prCopyLinesKeeping(f, name, dated, nullptr); }

int prSendMember(const char* name, int dated) {
  if (const PrKeptMember* m = prKeptFind(name)) {
    int n = 1;
    for (const std::string& line : m->lines) prSendCopiedLine(line.c_str(), n++, dated);
    return 0;
  }
  FileRec f{};
  if (!fileBuildName(name, 3, "", &f) || !fileOpenMember(&f, PR_PS_MEMBER_TYPE, 0)) {
    prMemberError(PR_MSG_NO_MEMBER, name);
    return PR_MEMBER_FAILED;
  }
  PrKeptMember read{name, {}};
  const int r = prCopyLinesKeeping(&f, name, dated, &read.lines);
  if (r == 0) prKept().members.push_back(std::move(read));
  return r;
}

int prSendPrologue() { return prSendMember("prologue.ps", 1); }
int prSendTrailer() { return prSendMember("trailer.ps", 0); }

int intMin(int a, int b) { return a < b ? a : b; }
int intMax(int a, int b) { return a > b ? a : b; }
