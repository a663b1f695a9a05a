// The relation command and the relation file. The file is a run of 16-bit
// little-endian words and counted strings (length word, then the bytes):
// master view, master links, detail view, detail links, kind, output name,
// output fields, column count, (column number, label) pairs ended by 0, then
// optionally the server flag, server, user, password and storage kind. A
// file that ends after the labels is an own-storage relation without server.
// No file this program writes holds a password: the password string is
// written empty, an older file's is still read.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/storage/dbstr.h"
#include "db/transfer/dbrel.h"
#include "lang/commands/cmd.h"
#include "supervisor/base/update.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/loop/super.h"

// Holds the single relation in memory, moves it to and from its file and carries out the relation
// command. relRead takes in the whole file and has relParse fill relDef from the bytes; relWrite
// puts relDef out in the same order. relCommandRun joins them: a run goes through reading,
// checking and relStart, while a new or changed relation goes through relEdit and then relWrite.
// relDef owns its texts, reference arrays and labels, so relFree empties it before another
// relation is loaded and when the command is done.
DbRelDef relDef;

namespace {

int relMsgText(int number, const char* text) {
  char format[256];
  std::snprintf(format, sizeof format, "%s", msgGetText(number, nullptr));
  if (std::strstr(format, "%s")) return msgErrorf(format, text ? text : "");
  return msgError(number);
}

// A cursor over the file's bytes; every read checks the room left.
struct RelReader {
  const uint8_t* p;
  const uint8_t* end;
  // Once cleared it stays cleared. word() does not look at it, so callers test it before they go
  // on reading.
  bool ok = true;
  bool atEnd() const { return p >= end; }
  int word() {
    if (end - p < 2) {
      ok = false;
      return 0;
    }
    const int v = memGetUShort(p);
    p += 2;
    return v;
  }
  // A counted string into a new text; null (ok cleared) when it is cut.
  char* text() {
    const int n = word();
    // Lengths run from 0 to 32767; a word with the top bit set is taken as damage, not as a long
    // string.
    if (!ok || (n & 0x8000) || end - p < n) {
      ok = false;
      return nullptr;
    }
    // A length of 0 still gives a new, empty text, so null means failure only. The caller owns the
    // text.
    char* t = static_cast<char*>(memAlloc(static_cast<size_t>(n) + 1));
    if (!t) {
      ok = false;
      return nullptr;
    }
    std::memcpy(t, p, static_cast<size_t>(n));
    t[n] = '\0';
    p += n;
    return t;
  }
  // A view name into its zeroed field: at most REL_VIEW_NAME - 1 bytes.
  void viewName(char* field) {
    const int n = word();
    // A name that is too long is refused rather than cut, since a cut name could match another
    // view.
    if (!ok || (n & 0x8000) || n > REL_VIEW_NAME - 1 || end - p < n) {
      ok = false;
      return;
    }
    std::memset(field, 0, REL_VIEW_NAME);
    std::memcpy(field, p, static_cast<size_t>(n));
    p += n;
  }
};

// Everything of an open file; false on a read error.
bool readWhole(FileRec* f, std::vector<uint8_t>* out) {
  uint8_t chunk[4096];
  for (;;) {
    const int ok = fileRead(static_cast<long>(sizeof chunk), chunk, f);
    const long got = fileCount > 0 ? fileCount : 0;
    // A read that meets the end may report failure and still have delivered bytes, so only other
    // states count as errors. A file of 5000 bytes comes as 4096 and then 904, and the short
    // second chunk ends the loop.
    if (!ok && fileStatus != FST_END) return false;
    out->insert(out->end(), chunk, chunk + got);
    if (got < static_cast<long>(sizeof chunk) || fileStatus == FST_END) return true;
  }
}

int relWriteText(const char* text, FileRec* f) { return dbStrWrite(text ? text : "", f); }

}  // namespace

// Views and handles are left alone, as they belong to the open views. The final clearing nulls
// every pointer, so a second call finds nothing to free.
void relFree() {
  for (DbRelFile& s : relDef.rd_file) {
    memFree(&s.rf_linktext);
    memFree(&s.rf_linkrefs);
  }
  memFree(&relDef.rd_outname);
  memFree(&relDef.rd_outtext);
  memFree(&relDef.rd_outrefs);
  if (relDef.rd_labels) {
    // rd_ncolumns must match the size of the label array whenever there is one, as this loop
    // relies on it.
    for (int i = 0; i < relDef.rd_ncolumns; ++i) memFree(&relDef.rd_labels[i]);
    memFree(&relDef.rd_labels);
  }
  memFree(&relDef.rd_server);
  memFree(&relDef.rd_user);
  // The password's bytes are wiped while its length can still be found, before the memory is given
  // back.
  if (relDef.rd_password) std::memset(relDef.rd_password, 0, std::strlen(relDef.rd_password));
  memFree(&relDef.rd_password);
  std::memset(&relDef, 0, sizeof relDef);
}

// Each step runs only while the reader is ok, so the first bad value ends the parse; relDef is
// then emptied and RELM_DAMAGED returned, never half filled. The texts are copies, so data may go
// afterwards.
int relParse(const uint8_t* data, long size) {
  relFree();
  RelReader r{data, data + (size > 0 ? size : 0)};
  DbRelDef& d = relDef;
  r.viewName(d.rd_file[0].rf_view);
  if (r.ok) d.rd_file[0].rf_linktext = r.text();
  if (r.ok) r.viewName(d.rd_file[1].rf_view);
  if (r.ok) d.rd_file[1].rf_linktext = r.text();
  if (r.ok) d.rd_kind = static_cast<int16_t>(r.word());
  if (r.ok && (d.rd_kind & 0x8000)) r.ok = false;
  if (r.ok) d.rd_outname = r.text();
  if (r.ok) d.rd_outtext = r.text();
  int columns = r.ok ? r.word() : 0;
  if (r.ok && (columns & 0x8000)) r.ok = false;
  if (r.ok) {
    d.rd_ncolumns = static_cast<int16_t>(columns);
    if (columns > 0) {
      d.rd_labels = static_cast<char**>(memAllocZero(sizeof(char*) * static_cast<size_t>(columns)));
      if (!d.rd_labels) r.ok = false;
    }
  }
  while (r.ok) {
    const int n = r.word();
    if (!r.ok || n == 0) break;
    // Column numbers count from 1, because 0 ends the list. With 4 columns, the single pair 3 and
    // its label fills index 2 and leaves the others null, which means the item's own name is used.
    if (n < 1 || n > columns) {
      r.ok = false;
      break;
    }
    char* label = r.text();
    if (!r.ok) break;
    // A column number that comes twice keeps its last label; the earlier one is freed here.
    memFree(&d.rd_labels[n - 1]);
    d.rd_labels[n - 1] = label;
  }
  d.rd_storage = DB_STORE_OWN;
  // The server part is all or nothing: even one stray byte after the labels makes the file
  // damaged, as a word is then expected. Bytes after the storage kind are not looked at.
  if (r.ok && !r.atEnd()) {
    const int server = r.word();
    if (r.ok && (server & 0x8000)) r.ok = false;
    d.rd_onserver = static_cast<int16_t>(server);
    if (r.ok) d.rd_server = r.text();
    if (r.ok) d.rd_user = r.text();
    if (r.ok) d.rd_password = r.text();
    const int storage = r.ok ? r.word() : 0;
    if (r.ok && (storage & 0x8000)) r.ok = false;
    if (r.ok) d.rd_storage = static_cast<int16_t>(storage);
  }
  if (!r.ok) {
    relFree();
    return RELM_DAMAGED;
  }
  return 0;
}

// For subop 3 the file stays open on success, to be written after the edit; the other callers need
// only the contents in relDef. On failure relDef is empty and the message has been shown.
int relRead(FileRec* file, int subop) {
  relFree();
  if (!fileExistsPlain(file)) {
    char name[FILE_PATH_MAX];
    relMsgText(RELM_MISSING, fileGetName(name, file));
    return 0;
  }
  if (!fileOpen(file, subop == 3 ? FM_RW_READERS : FM_READ_SHARED)) {
    msgError(subop == 3 ? RELM_IN_USE : RELM_OPEN);
    return 0;
  }
  std::vector<uint8_t> data;
  const int msg = readWhole(file, &data) ? relParse(data.data(), static_cast<long>(data.size())) : RELM_DAMAGED;
  if (msg) {
    fileClose(file);
    msgError(msg);
    return 0;
  }
  if (subop != 3) fileCloseKept(file, 0);
  return 1;
}

// The output goes to work, and updCommit is reached only when every write succeeded. How the file
// came in decides which pair of open and abandon calls is used, and they must stay matched.
int relWrite(FileRec* file) {
  FileRec work{};
  work.handle = -1;
  int created = 0;
  const bool wasOpen = (file->flags & FILE_OPEN) != 0;
  if (!(wasOpen ? updOpen(file, &work, "=bfx", UPD_REWRITE) : updOpenFile(file, &work, "=bfx", UPD_REWRITE, &created))) {
    msgError(RELM_WRITE);
    return 0;
  }
  const DbRelDef& d = relDef;
  int ok = 1;
  for (int side = 0; side < 2 && ok; ++side) {
    ok = relWriteText(d.rd_file[side].rf_view, &work) && relWriteText(d.rd_file[side].rf_linktext, &work);
  }
  ok = ok && fileWrite16(d.rd_kind, &work) && relWriteText(d.rd_outname, &work) &&
       relWriteText(d.rd_outtext, &work) && fileWrite16(d.rd_ncolumns, &work);
  for (int i = 0; ok && d.rd_labels && i < d.rd_ncolumns; ++i) {
    // Columns without a label are skipped, which is why each label carries its number, i + 1.
    if (d.rd_labels[i]) ok = fileWrite16(i + 1, &work) && relWriteText(d.rd_labels[i], &work);
  }
  // The password is never stored: its string stays, empty.
  ok = ok && fileWrite16(0, &work) && fileWrite16(d.rd_onserver, &work) && relWriteText(d.rd_server, &work) &&
       relWriteText(d.rd_user, &work) && relWriteText("", &work) && fileWrite16(d.rd_storage, &work);
  if (!ok) {
    if (wasOpen)
      updAbandon(file, &work, "=bfx");
    else
      updAbandonFile(file, &work, "=bfx", created);
    msgError(RELM_WRITE);
    return 0;
  }
  if (!updCommit(file, &work, "=bfx")) {
    msgError(RELM_WRITE);
    return 0;
  }
  // Only a file that came in closed is closed here; one that came in open is left to the caller.
  if (!wasOpen && (file->flags & FILE_OPEN)) fileClose(file);
  return 1;
}

// ---- The command

int relCommandRun(int subop, FileRec* file) {
  superUp.msgClear();
  relFree();
  if (subop > 3 || subop < 0) {
    msgError(RELM_BAD_COMMAND);
    return 0;
  }
  char name[FILE_PATH_MAX];
  if (subop == 2) {
    const int ok = fileExistsPlain(file) && fileDelete(file);
    if (!ok) relMsgText(RELM_MISSING, fileGetName(name, file));
    return ok;
  }
  int ok = 0;
  int createdHere = 0;
  if (subop == 1 || subop == 3) {
    ok = relRead(file, subop);
    // A run stops at problems of any of the five low bits. An edit makes the same check for its
    // messages and references, but goes on whatever the result, so the relation can be mended.
    if (ok) ok = relCheck(subop == 1 ? 0x1F : 0) || subop == 3;
  } else {
    if (!dbCurHandle) {
      msgError(RELM_NO_DATABASE);
    } else if (fileExistsPlain(file)) {
      msgError(RELM_EXISTS);
    } else if (!fileCreate(file)) {
      msgError(RELM_CREATE);
    } else {
      // Remembered so that a new relation whose edit or write fails does not leave its file
      // behind; a file that existed before is not deleted.
      ok = createdHere = 1;
      relDef.rd_storage = DB_STORE_OWN;
    }
  }
  if (ok) {
    if (subop == 1) {
      int first = -1;
      ok = relCheckNames(nullptr, &first);
      // The run works from relDef alone, so the relation file need not stay open during it.
      if (file->flags & FILE_OPEN) fileClose(file);
      if (ok) ok = relStart();
    } else {
      char stem[FILE_PATH_MAX];
      ok = relEdit(fileGetStem(stem, file));
      if (ok) ok = relWrite(file);
      if (file->flags & FILE_OPEN) fileClose(file);
      if (!ok && createdHere) fileDelete(file);
    }
  }
  if (file->flags & FILE_OPEN) fileClose(file);
  relFree();
  return ok;
}

int relCommand(int) {
  // Without command bytes the subop is 0, a new relation. The byte is consumed and tested before
  // the file name is fetched.
  const int subop = cmdCursor ? *cmdCursor++ : 0;
  if (subop > 3) {
    superUp.msgClear();
    msgError(RELM_BAD_COMMAND);
    return 0;
  }
  FileRec file{};
  file.handle = -1;
  if (!prmFileName("=dfx", &file)) {
    msgError(RELM_NO_NAME);
    return 0;
  }
  return relCommandRun(subop, &file);
}
