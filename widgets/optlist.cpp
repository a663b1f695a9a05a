// Reading, writing and list operations of option lists. The reader and the
// writer share one grammar: whatever optListWrite puts out optListLoad reads
// back (k lines carry no key; x and X keep their sub-kind and value lines, with
// the secret value itself left out). Every reader error is reported once.
#include "widgets/optlist.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/chartab.h"
#include "core/linereader.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/res.h"
#include "core/str.h"
#include "host/host.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/update.h"
#include "widgets/opted.h"

// Turns one '$'-ended section of a definition file into a doubly linked chain of records, and a
// chain back into such a section. A load runs from optListLoad through optReadSection to
// optReadLine, which share the line counter and the integer scanner's cursor, so only one load can
// be under way at a time. A write formats each record into a work file that is committed only if
// every line went out. The remaining functions edit a chain in place, and the optListLoadOwn and
// optListKeepOwn pair puts a user's copy in front of the common one. Errors and repaints go out
// through optUp.
OptUpcalls optUp;
int optLineCount;
// Tells a null from optListLoad apart: 1 means the section was read without error but held no
// records, 0 means a failure.
int optListEmpty;

namespace {

// The message text itself serves as the format, taking the file name and then the line number. A
// missing or empty text falls back to msgError with the bare number.
void optErrorPlain(int number, const char* fileName, int line) {
  const char* text = msgGetText(number, nullptr);
  if (text && *text) msgErrorf(text, fileName, line);
  else msgError(number);
}
int optSharedPlain() { return 0; }
void optRepaintPlain() {}

// Last automatic key handed out. optListLoad resets it to 0, so the first record without a
// bracketed key gets 1; a bracketed key does not advance it.
int optAutoKey;
// One-place store for a choice waiting for its record, filled and emptied by optPendingChoice.
// optListFree and optUnlink clear it when this record goes, so that it cannot outlive the list it
// belongs to.
OptRec* optPendRec;
int optPendNum;

}  // namespace

void optUpcallsReset() {
  optUp.error = optErrorPlain;
  optUp.sharedFolders = optSharedPlain;
  optUp.repaint = optRepaintPlain;
}

namespace {
struct OptUpInit {
  OptUpInit() { optUpcallsReset(); }
} optUpInit;

void optReport(int number, FileRec* file) {
  char name[FILE_PATH_MAX];
  name[0] = '\0';
  if (file) fileGetName(name, file);
  optUp.error(number, name, optLineCount);
}

// The next line of the definition file: counts it and points the integer
// scanner at it; null at the end or on a failure (fileStatus tells which).
char* optReadLine() {
  // Counted before the read, so a failure at the end reports the line after the last one.
  ++optLineCount;
  char* line = fileSeqNext();
  if (line) strScanCursor = line;
  return line;
}

int optIsCounted(int letter) {
  int k = optKind(letter);
  return k == 'h' || k == 'm' || k == 'p' || k == 'x';
}

// Frees one record with its texts.
void optRecFree(OptRec* r) {
  // The texts go first because they are reached through the record. The caller's own pointer is
  // not cleared.
  memFree(&r->opt_label);
  memFree(&r->opt_text);
  memFree(&r);
}

// Reads the records of one section into *list. 0 when done, else the message
// number of the error (-1: memory, already reported).
int optReadSection(OptRec** list) {
  // Each record is linked in before its remaining lines are parsed, so on an error the caller can
  // free the partial chain through *list.
  OptRec* last = nullptr;
  int counted = 0;
  for (;;) {
    char* line = optReadLine();
    if (!line) return fileStatus == FST_END ? 0 : OPT_MSG_SHORT;
    int letter = static_cast<unsigned char>(line[0]);
    if (letter == '$') return 0;
    int kind = optKind(letter);
    // strchr also finds the terminating zero, so an empty line, whose letter is 0, needs the
    // separate test.
    if (!std::strchr("hkumpx", kind) || kind == 0) return OPT_MSG_BAD_FORM;

    OptRec* r = static_cast<OptRec*>(memAllocZero(sizeof(OptRec)));
    if (!r) return -1;
    r->opt_type = static_cast<uint8_t>(letter);
    if (last) {
      last->opt_next = r;
      r->opt_prev = last;
      // Holds the number of counted records before this one, except in the first record, which
      // carries the running total. For the letters h, m, u, p the values end as 3, 1, 2, 2, since
      // u is not counted.
      r->opt_line = counted;
    } else {
      *list = r;
    }
    last = r;
    if (optIsCounted(letter)) ++counted;
    (*list)->opt_line = counted;

    const char* p = line + 1;
    if (kind != 'h' && kind != 'k') {
      // "[12]Size" gives key 12 and label "Size"; without a bracket the whole rest of the line is
      // the label.
      if (*p == '[') {
        strScanCursor = p + 1;
        r->opt_key = static_cast<uint16_t>(strScanInt());
        if (*strScanCursor != ']') return OPT_MSG_BAD_FORM;
        p = strScanCursor + 1;
      } else {
        r->opt_key = static_cast<uint16_t>(++optAutoKey);
      }
    }
    if (!(r->opt_label = memStrDup(p))) return -1;
    // A u record is a single line: its value is the number its label starts with, and the label is
    // kept whole.
    if (kind == 'u') {
      strScanCursor = r->opt_label;
      r->opt_value = static_cast<int16_t>(strScanInt());
      continue;
    }
    // These kinds need a second line giving the sub-kind: "c 40" sets a maximum of 40 and is
    // followed by a text line, "n 1,99" sets bounds 1 and 99 and is followed by a value line.
    if (kind == 'p' || kind == 'x') {
      if (!(line = optReadLine())) return OPT_MSG_SHORT;
      if (line[0] == 'c') {
        r->opt_sub = 'c';
        strScanCursor = line + 1;
        r->opt_max = static_cast<int16_t>(strScanInt());
      } else if (line[0] == 'n') {
        r->opt_sub = 'n';
        strScanCursor = line + 1;
        r->opt_min = static_cast<int16_t>(strScanInt());
        const char* q = strScanCursor;
        while (*q == ' ' || *q == '\t') ++q;
        if (*q != ',') return OPT_MSG_BAD_FORM;
        strScanCursor = q + 1;
        r->opt_max = static_cast<int16_t>(strScanInt());
      } else {
        return OPT_MSG_BAD_FORM;
      }
    }
    // An m record takes both a value line and a line of choice words, in that order; optWriteRec
    // must keep the same order.
    if (kind == 'm' || r->opt_sub == 'n') {
      if (!optReadLine()) return OPT_MSG_SHORT;
      r->opt_value = static_cast<int16_t>(strScanInt());
    }
    if (kind == 'm' || r->opt_sub == 'c') {
      if (!(line = optReadLine())) return OPT_MSG_SHORT;
      if (!(r->opt_text = memStrDup(line))) return -1;
    }
  }
}

// Loads the lower-case map from the resource file when no one has yet.
int optCaseMapReady() {
  // A failure is reported here, so optListLoad can return null without a message of its own.
  if (chrLowerMap) return 1;
  FileRec f;
  std::memset(&f, 0, sizeof f);
  f.handle = -1;
  if (!fileFindSys("kp_res.qrf", &f, 2, nullptr)) {
    optUp.error(OPT_MSG_RES_FILE, "kp_res.qrf", 0);
    return 0;
  }
  if (!resLoad(&chrLowerMap, f.path, 9)) {
    optUp.error(OPT_MSG_RES_ITEM, "kp_res.qrf", 0);
    return 0;
  }
  return 1;
}

}  // namespace

int optKind(int letter) {
  // Keeps the index within 0 to 255 even for a negative char. Until the map is loaded only A to Z
  // are folded.
  letter &= 0xFF;
  return chrLowerMap ? chrLowerMap[letter] : (letter >= 'A' && letter <= 'Z' ? letter + 32 : letter);
}

// Counts blanks plus one, so "Off On Auto" gives 3. The result is at least 1, even with no text,
// which lets optChoiceStep divide by it.
int optWordCount(const OptRec* rec) {
  int n = 1;
  if (rec->opt_text)
    for (const char* p = rec->opt_text; *p; ++p) n += *p == ' ';
  return n;
}

OptRec* optListLoad(const char* name, FileRec* file, int section, unsigned openMode) {
  if (!optCaseMapReady()) return nullptr;
  optLineCount = 0;
  optListEmpty = 0;
  optAutoKey = 0;
  if (section < 1) section = 1;

  int found = optUp.sharedFolders() ? fileFindSys(name, file, 0x2006, nullptr) : fileOpenSearch(name, nullptr, file);
  if (!found) {
    if (fileStatus == FST_BADNAME || fileStatus == FST_LONGLINE) fileCreateError();
    else optUp.error(OPT_MSG_NOT_FOUND, fileBaseName(name), 0);
    return nullptr;
  }
  unsigned mode = openMode;
  int opened = fileOpen(file, mode);
  // Only a request for FM_RW_READERS is retried for reading; a caller that needs to write must
  // therefore look at the mode the file was really opened with.
  if (!opened && mode == FM_RW_READERS) opened = fileOpen(file, mode = FM_READ_SHARED);
  if (!opened) {
    int msg = fileStatus == fileSysStatus(FILE_SYS_SHARING) ? OPT_MSG_SHARING
              : (fileStatus & 0xFF) == FST_SYS                ? OPT_MSG_OPEN_SYS
                                                              : OPT_MSG_OPEN;
    optReport(msg, file);
    return nullptr;
  }
  fileSeqRewind(file);

  int err = 0;
  // Passes section - 1 '$' lines, two of them for section 3. Reading through optReadLine keeps the
  // line count relative to the whole file, and running out of lines here is an error.
  for (int s = 1; s < section && !err; ++s) {
    for (;;) {
      char* line = optReadLine();
      if (!line) {
        err = OPT_MSG_SHORT;
        break;
      }
      if (line[0] == '$') break;
    }
  }
  OptRec* list = nullptr;
  if (!err) err = optReadSection(&list);
  if (err) {
    // A negative code stands for a memory failure that has already been reported.
    if (err > 0) optReport(err, file);
    optListFree(list, file);
    fileClose(file);
    return nullptr;
  }
  if (!list) {
    optListEmpty = 1;
    fileClose(file);
    return nullptr;
  }
  fileCloseKept(file, 0);
  return list;
}

namespace {

// The line end of the list being written: the file's own.
const char* optEnd = "\n";

// The line end the open file's first line has: CR LF or LF (LF as well for
// a file with no line end, or one that cannot be read). The position is kept.
const char* optFileLineEnd(FileRec* file) {
  if (!(file->flags & FILE_OPEN)) return "\n";
  const long at = fileTell(file);
  char head[512];
  // A file shorter than the buffer ends the read with FST_END, yet fileCount still tells how many
  // bytes arrived. A line end beyond the first 512 bytes is not seen and gives LF.
  const int got = fileSeek(0, file) && (fileRead(sizeof head, head, file) || fileStatus == FST_END) ? fileCount : 0;
  fileSeek(at, file);
  const void* lf = got > 0 ? std::memchr(head, '\n', static_cast<size_t>(got)) : nullptr;
  // The test against head keeps the look back at the preceding byte inside the buffer when the
  // file starts with a line feed.
  return lf && lf != head && static_cast<const char*>(lf)[-1] == '\r' ? "\r\n" : "\n";
}

// Writes one line made from fmt; 0 when it could not be written.
int optPutLine(FileRec* work, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  // The first vsnprintf only measures and uses up ap, so the second pass needs its own copy of the
  // arguments.
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  char* buf = n >= 0 ? static_cast<char*>(memAlloc(static_cast<size_t>(n) + 1)) : nullptr;
  int ok = 0;
  if (buf) {
    std::vsnprintf(buf, static_cast<size_t>(n) + 1, fmt, ap2);
    ok = fileWrite(n, buf, work) && fileWrite(static_cast<long>(std::strlen(optEnd)), optEnd, work);
    memFree(&buf);
  }
  va_end(ap2);
  return ok;
}

int optWriteRec(const OptRec* r, FileRec* work) {
  int kind = optKind(r->opt_type);
  const char* label = r->opt_label ? r->opt_label : "";
  // Headings and kept lines carry no key: the reader takes what follows the
  // letter as the label.
  if (kind == 'h' || kind == 'k') return optPutLine(work, "%c%s", r->opt_type, label);
  if (!optPutLine(work, "%c[%d]%s", r->opt_type, r->opt_key, label)) return 0;
  if (kind == 'm') return optPutLine(work, "%d", r->opt_value) && optPutLine(work, "%s", r->opt_text ? r->opt_text : "");
  // A u record ends after its label, because the reader takes its value from there again.
  if (kind != 'p' && kind != 'x') return 1;
  int masked = kind == 'x';
  if (r->opt_sub == 'n') {
    // A number typed in a masked field is a secret: it is not stored.
    int value = r->opt_type == 'x' ? 0 : r->opt_value;
    return optPutLine(work, "n %d,%d", r->opt_min, r->opt_max) && optPutLine(work, "%d", value);
  }
  if (!optPutLine(work, "c %d", r->opt_max)) return 0;
  // Masked texts are secrets: written empty, never in the clear.
  return optPutLine(work, "%s", masked || !r->opt_text ? "" : r->opt_text);
}

}  // namespace

int optListWrite(OptRec* list, FileRec* file) {
  optUp.repaint();
  FileRec work;
  std::memset(&work, 0, sizeof work);
  work.handle = -1;
  char name[FILE_PATH_MAX];
  name[0] = '\0';
  fileGetName(name, file);
  optEnd = optFileLineEnd(file);
  if (!updOpen(file, &work, "=bdf", UPD_REWRITE)) {
    optUp.error(OPT_MSG_WRITE, name, 0);
    return 0;
  }
  int ok = 1;
  // Stops at the first line that fails; the work file is then abandoned instead of committed.
  for (OptRec* r = list; r && ok; r = r->opt_next) ok = optWriteRec(r, &work);
  if (ok) ok = optPutLine(&work, "$");
  if (!ok) {
    updAbandon(file, &work, "=bdf");
    optUp.error(OPT_MSG_WRITE, name, 0);
    return 0;
  }
  if (!updCommit(file, &work, "=bdf")) {
    optUp.error(OPT_MSG_WRITE, name, 0);
    return 0;
  }
  return 1;
}

// Also accepts a null list, in which case it still closes an open file and releases the editor's
// leftovers.
void optListFree(OptRec* list, FileRec* file) {
  while (list) {
    OptRec* next = list->opt_next;
    if (optPendRec == list) optPendRec = nullptr;
    optRecFree(list);
    list = next;
  }
  if (file && (file->flags & FILE_OPEN)) fileClose(file);
  optEdRelease();
}

// Makes an unlinked record owned by the caller, or null with nothing left allocated. maxLen counts
// only for type 'p'; a null label becomes an empty one, while a null text stays null.
OptRec* optItemNew(const char* label, const char* text, int key, char type, int maxLen) {
  OptRec* r = static_cast<OptRec*>(memAllocZero(sizeof(OptRec)));
  if (!r) return nullptr;
  r->opt_type = static_cast<uint8_t>(type);
  if (type == 'p') {
    r->opt_sub = 'c';
    r->opt_max = static_cast<decltype(r->opt_max)>(maxLen);
  }
  r->opt_key = static_cast<uint16_t>(key);
  r->opt_text = text ? memStrDup(text) : nullptr;
  if ((text && !r->opt_text) || !optSetLabel(&r->opt_label, label)) {
    optRecFree(r);
    return nullptr;
  }
  return r;
}

// Frees records only; unlike optListFree it closes no file and leaves the editor's state alone.
void optItemsFree(OptRec* list) {
  while (list) {
    OptRec* next = list->opt_next;
    optRecFree(list);
    list = next;
  }
}

OptRec* optFind(OptRec* list, int key) {
  for (; list; list = list->opt_next)
    if (list->opt_key == static_cast<uint16_t>(key)) return list;
  return nullptr;
}

OptRec* optLast(OptRec* list) {
  while (list && list->opt_next) list = list->opt_next;
  return list;
}

// Does not know the list's head: when at was the first record, the caller must take the returned
// record as the new head. The opt_line values are not renumbered.
OptRec* optInsertBefore(OptRec* rec, OptRec* at) {
  rec->opt_prev = at->opt_prev;
  rec->opt_next = at;
  if (at->opt_prev) at->opt_prev->opt_next = rec;
  at->opt_prev = rec;
  return rec;
}

OptRec* optInsertAfter(OptRec* rec, OptRec* at) {
  rec->opt_prev = at;
  // The old successor has to be picked up before at->opt_next is overwritten below.
  rec->opt_next = at->opt_next;
  if (at->opt_next) at->opt_next->opt_prev = rec;
  at->opt_next = rec;
  return rec;
}

// Takes the record at the cursor out and hands it to the caller, moving the cursor to the next
// one, or to null at the end. The first record is refused with null, as the head pointer held
// elsewhere would go stale.
OptRec* optUnlink(OptRec** cursor) {
  if (!cursor || !*cursor || !(*cursor)->opt_prev) return nullptr;
  OptRec* r = *cursor;
  r->opt_prev->opt_next = r->opt_next;
  if (r->opt_next) r->opt_next->opt_prev = r->opt_prev;
  *cursor = r->opt_next;
  r->opt_prev = r->opt_next = nullptr;
  if (optPendRec == r) optPendRec = nullptr;
  return r;
}

int optSetLabel(char** label, const char* text) {
  // The old label is released before the copy is made, so text must not point into it.
  memFree(label);
  *label = memStrDup(text ? text : "");
  return *label != nullptr;
}

// Works out the new 1-based choice for the current key without storing it in the record. Returns 1
// when the key was a choice key; for a record that is not of type 'm' it returns 0 and leaves
// newValue untouched.
int optChoiceStep(OptRec* rec, int* newValue, int* counted) {
  if (!rec || rec->opt_type != 'm') return 0;
  // For m records opt_min caches the number of choice words, 0 meaning not counted yet.
  if (rec->opt_min == 0) {
    rec->opt_min = static_cast<int16_t>(optWordCount(rec));
    *counted = 5;
  }
  int count = rec->opt_min;
  int value = rec->opt_value;
  int k = keyCurrent;
  // Steps forward and wraps: with 3 choices, 2 gives 3 and 3 gives 1.
  if (k == ' ' || k == '+' || k == 333) {
    *newValue = value % count + 1;
    return 1;
  }
  // Steps back and wraps: with 3 choices, 1 gives 3.
  if (k == '-' || k == 331 || k == 744) {
    *newValue = value - 1 < 1 ? count : value - 1;
    return 1;
  }
  if (k >= 0xF200 && k <= 0xF21F) {
    int n = optPendingChoice(rec, -1);
    if (n) {
      *newValue = n;
      return 1;
    }
  }
  *newValue = value;
  return 0;
}

// With n other than -1 stores n for rec, replacing what was waiting. With -1 it hands the number
// out once, and only to the same record; another record gets 0 and the stored choice stays.
int optPendingChoice(OptRec* rec, int n) {
  if (n != -1) {
    optPendRec = rec;
    optPendNum = n;
    return 0;
  }
  if (!rec || rec != optPendRec) return 0;
  optPendRec = nullptr;
  return optPendNum;
}

// Works on the records between the u record with this key and the next record with the same key,
// or the list's end. Mode 2 saves their type letters in the u record's label, mode 1 turns them
// all into 'u', mode 0 puts the letters back. Types m, p, h are saved as "mph". Mode 2 must come
// before mode 1, and mode 0 before a write, since a 'u' record is written without its value lines.
// Returns whether a closing u record was found.
int optSectionMask(OptRec* list, int key, int mode) {
  OptRec* u = optFind(list, key);
  if (!u || optKind(u->opt_type) != 'u') return 0;
  OptRec* end = u->opt_next;
  int n = 0;
  while (end && end->opt_key != u->opt_key) {
    end = end->opt_next;
    ++n;
  }
  if (mode == 2) {
    char* letters = static_cast<char*>(memAlloc(static_cast<size_t>(n) + 1));
    if (letters) {
      int i = 0;
      for (OptRec* r = u->opt_next; r != end; r = r->opt_next) letters[i++] = static_cast<char>(r->opt_type);
      letters[i] = '\0';
      optSetLabel(&u->opt_label, letters);
      memFree(&letters);
    }
  } else if (mode == 1) {
    for (OptRec* r = u->opt_next; r != end; r = r->opt_next) r->opt_type = 'u';
  } else if (mode == 0) {
    const char* saved = u->opt_label ? u->opt_label : "";
    int len = static_cast<int>(std::strlen(saved));
    int i = 0;
    // Stops at the shorter of section and saved letters, so records beyond the saved ones keep
    // their type.
    for (OptRec* r = u->opt_next; r != end && i < len; r = r->opt_next, ++i) {
      r->opt_type = static_cast<uint8_t>(saved[i]);
      if (r->opt_min == 0 && r->opt_type == 'm') {
        int unused = 0, counted = 0;
        // Called only to fill in the word count in opt_min; the new value is thrown away.
        optChoiceStep(r, &unused, &counted);
      }
    }
  }
  return end && optKind(end->opt_type) == 'u';
}

// A user's copy that exists decides the outcome: if loading it fails, the common copy is not
// tried.
OptRec* optListLoadOwn(const char* name, FileRec* file, int section, unsigned openMode) {
  char own[FILE_PATH_MAX];
  if (hostSettingsPath(name, own, sizeof own, 0)) {
    FileRec probe{};
    probe.handle = -1;
    if (fileBuildName(own, FOLDER_AS_TYPED, "", &probe) && fileExistsPlain(&probe))
      return optListLoad(own, file, section, openMode);
  }
  // The common copy is never opened for writing here: a mode with the write bit is replaced by a
  // shared read.
  return optListLoad(name, file, section, (openMode & 0x0002) ? static_cast<unsigned>(FM_READ_SHARED) : openMode);
}

// True when the list came from the user's own copy but that file is not open for writing now, as
// after the read-only retry in optListLoad. optListKeepOwn then refuses to write over it.
int optListOwnHeld(const FileRec* file, const char* name) {
  char own[FILE_PATH_MAX];
  // A copy read only is closed once loaded; one open for writing stays open.
  return file && !((file->flags & FILE_OPEN) && (file->mode & 0x0002)) && hostSettingsPath(name, own, sizeof own, 0) &&
         std::strcmp(file->path, own) == 0;
}

int optListKeepOwn(OptRec* list, FileRec* file, const char* name) {
  char own[FILE_PATH_MAX];
  if (!hostSettingsPath(name, own, sizeof own, 1)) {
    optUp.error(OPT_MSG_WRITE, name, 0);
    return 0;
  }
  if (optListOwnHeld(file, name)) {
    optUp.error(OPT_MSG_WRITE, own, 0);
    return 0;
  }
  // The user's copy is already open for writing, so it is rewritten through the same handle and
  // left open.
  if (file && (file->flags & FILE_OPEN) && (file->mode & 0x0002) && std::strcmp(file->path, own) == 0) {
    const int ok = optListWrite(list, file);
    if (ok) hostSettingsPrivate(own);
    return ok;
  }
  // The installation's copy was read (or the user's could not be opened for
  // writing): the user's copy is written on its own.
  FileRec out{};
  out.handle = -1;
  if (!fileBuildName(own, FOLDER_AS_TYPED, "", &out)) {
    optUp.error(OPT_MSG_WRITE, name, 0);
    return 0;
  }
  // Remembered so that a failed write deletes only a file created here, never a copy the user
  // already had.
  const int existed = fileExistsPlain(&out);
  if (!(existed ? fileOpen(&out, FM_RW_READERS) : fileCreate(&out))) {
    optUp.error(OPT_MSG_WRITE, own, 0);
    return 0;
  }
  hostSettingsPrivate(own);
  const int ok = optListWrite(list, &out);
  fileClose(&out);
  if (!ok && !existed) fileDelete(&out);
  if (ok) hostSettingsPrivate(own);
  return ok;
}
