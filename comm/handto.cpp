// Sending received text to another module: the receive memory or a file is
// written to an interchange file, unchanged or cut into quoted texts and
// numbers by a column format, and handed over to the target module.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comm/helpers.h"
#include "comm/lineio.h"
#include "comm/module.h"
#include "comm/xfer.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/sys.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "lang/values/number.h"
#include "supervisor/base/handover.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"

namespace {

enum : int {
  MSG_MEMORY_BASE = 282,
  MSG_SOURCE = 2047,
  MSG_EMPTY_MEMORY = 2049,
  MSG_FORMAT_OPEN = 2050,
  MSG_FORMAT_READ = 2052,
  MSG_TARGET = 2054,
  MSG_CREATE = 2055,
  MSG_INCOMPLETE = 2056,
  MSG_WRITE = 2057,
  MSG_READ = 2058,
  MSG_RECORD_LONG = 2059,
  COLUMN_FIELDS = 25,
  SOURCE_LINE = 255,
};

// One column of the format: first and last are 1-based, kind 2 gives a quoted text and kind 3 a
// number, and other kinds write nothing. lastField moves on to the next source line and endRecord
// writes the record out, independently of each other.
struct ColumnField {
  int first, last, kind, lastField, endRecord;
};

// The next source line without its line end: 1, or 0 at the end (*failed on a read error).
struct Source {
  bool memory = false;
  FileRec file{};
  char buf[CM_XFER_BUFFER];
  // have is the number of bytes in buf and at the next one to hand out; the buffer is refilled
  // when they meet.
  long have = 0, at = 0;
  bool eof = false;

  int fileByte(uint8_t* b, bool* failed) {
    if (at >= have) {
      if (eof) return 0;
      // The status is reset first, so one left by an earlier call cannot be taken for a failure of
      // this read.
      fileStatus = FST_OK;
      if (!fileRead(CM_XFER_BUFFER, buf, &file) && fileStatus != FST_OK && fileStatus != FST_END) {
        *failed = true;
        return 0;
      }
      have = fileCount;
      at = 0;
      // A short block is the last one. A file that exactly fills its last block needs one more
      // read, which brings nothing.
      if (have < CM_XFER_BUFFER) eof = true;
      if (have <= 0) return 0;
    }
    *b = static_cast<uint8_t>(buf[at++]);
    return 1;
  }

  // An empty line still returns 1; 0 means that nothing was left to read. Text that does not fit
  // is dropped, but the line is read to its end, so the next call starts on a new line.
  int line(char* out, size_t size, bool* failed) {
    if (memory) {
      // Pieces of one long line arrive whole.
      size_t n = 0;
      out[0] = 0;
      char piece[CM_MEM_LINE + 8];
      bool any = false;
      while (cmMemNextLine(piece, sizeof piece)) {
        any = true;
        size_t len = strlen(piece);
        bool ended = len >= 1 && piece[len - 1] == '\n';
        if (ended) len -= 1;
        size_t take = len < size - 1 - n ? len : size - 1 - n;
        memcpy(out + n, piece, take);
        n += take;
        if (ended) break;
      }
      out[n] = 0;
      return any ? 1 : 0;
    }
    size_t n = 0;
    uint8_t b;
    bool any = false;
    while (fileByte(&b, failed)) {
      any = true;
      if (b == '\n') break;
      // Carriage returns are dropped wherever they stand: "ab\r\n" gives "ab".
      if (b == '\r') continue;
      if (n < size - 1 && n < SOURCE_LINE) out[n++] = static_cast<char>(b);
    }
    out[n] = 0;
    return any ? 1 : 0;
  }
};

// A field of a line: columns first..last (1-based), "" past the line's end.
void field(const char* line, const ColumnField& s, char* out, size_t size) {
  size_t len = strlen(line);
  size_t from = static_cast<size_t>(s.first > 0 ? s.first - 1 : 0);
  if (from >= len) {
    out[0] = 0;
    return;
  }
  // Columns 3 to 5 of "ABCDEFGH" give from 2, to 5 and so "CDE". A last column before the first,
  // or past the end, takes the rest of the line.
  size_t to = s.last >= s.first && static_cast<size_t>(s.last) < len ? static_cast<size_t>(s.last) : len;
  size_t n = to - from;
  if (n >= size) n = size - 1;
  memcpy(out, line + from, n);
  out[n] = 0;
}

// Adds text to the record: 0 when it would pass the record's size.
bool add(char* record, size_t* used, const char* text) {
  size_t n = strlen(text);
  // The end mark needs a byte too, so the text must stay below the buffer size. A refused text
  // leaves the record unchanged.
  if (*used + n >= CM_XFER_BUFFER) return false;
  memcpy(record + *used, text, n + 1);
  *used += n;
  return true;
}

}  // namespace

// The steps run inside a do block that is executed once, so every failure sets error and breaks to
// the common clean-up, which closes what is open and deletes an unfinished output file. Texts are
// taken from the command in a fixed order: the source name unless memory is sent, the format name
// if columns are used, then the target name.
int cmSendToModule() {
  int target = cmCommandByte();
  int fromMemory = cmCommandByte();
  int byColumns = cmCommandByte();
  auto* src = static_cast<Source*>(calloc(1, sizeof(Source)));
  if (!src) {
    cmError(CM_MSG_MEMORY);
    return 0;
  }
  // Zeroed memory would leave handle 0, which is a valid descriptor; -1 marks the file as not
  // open.
  src->file.handle = -1;
  FileRec fmt{}, out{};
  fmt.handle = out.handle = -1;
  int result = 0;
  int error = 0;
  ColumnField fields[COLUMN_FIELDS] = {};
  char targetName[FILE_PATH_MAX] = "", base[FILE_PATH_MAX] = "";
  do {
    // 1. The source.
    if (fromMemory) {
      if (!cmMemHasData) {
        error = MSG_EMPTY_MEMORY;
        break;
      }
      src->memory = true;
      cmMemFlush();
      cmMemReadStart();
    } else {
      const char* t = prmText();
      if (!t || !*t || !fileBuildName(t, FOLDER_DATA, "", &src->file) || !fileOpen(&src->file, FM_READ_SHARED)) {
        error = MSG_SOURCE;
        break;
      }
    }
    // 2. The column format.
    if (byColumns) {
      const char* t = prmText();
      if (!t || !*t || !fileBuildName(t, FOLDER_DATA, "csf", &fmt) || !fileOpen(&fmt, FM_READ_SHARED)) {
        error = MSG_FORMAT_OPEN;
        break;
      }
      uint8_t image[CM_FORMAT_BYTES];
      // A format file that yields fewer than CM_FORMAT_BYTES is refused, so no field is built from
      // missing bytes.
      if (!fileRead(CM_FORMAT_BYTES, image, &fmt) || fileCount != CM_FORMAT_BYTES) {
        error = MSG_FORMAT_READ;
        break;
      }
      CmColumnFormat rec{};
      cmFormatConvert(image, &rec, 1);
      for (int i = 0; i < COLUMN_FIELDS; i++) {
        // Five values make up a field: field 2 takes values 10 to 14.
        const int16_t* v = rec.value + i * 5;
        fields[i] = ColumnField{v[0], v[1], v[2], v[3], v[4]};
      }
    }
    // 3. The target document's name and the interchange file's base name.
    const char* t = prmText();
    strCopyBounded(targetName, sizeof targetName, t ? t : "");
    strSqueeze(targetName);
    if (targetName[0]) {
      // This record only tests the name and supplies the stem for the interchange file; the name
      // as typed is handed over separately as HAND_TEXT.
      FileRec check{};
      check.handle = -1;
      if (!fileBuildName(targetName, FOLDER_HOME, "", &check)) {
        error = MSG_TARGET;
        break;
      }
      fileGetStem(base, &check);
    } else if (fromMemory) {
      strCopyBounded(base, sizeof base, textOf(MSG_MEMORY_BASE));
    } else {
      fileGetStem(base, &src->file);
    }
    // 4. A new file of the base name (then with 1, 2, ... added) in the
    // temporary folder, made exclusively and only for this user: a
    // handed-over file is deleted by the module that loads it only when it
    // lies there.
    if (!base[0]) strCopyBounded(base, sizeof base, textOf(MSG_MEMORY_BASE));
    char folder[FILE_PATH_MAX];
    bool made = false;
    if (fileTempDir(folder, sizeof folder)) {
      // With the base REPORT the names tried are REPORT.iff, then REPORT1.iff up to REPORT99.iff.
      for (int n = 0; n < 100 && !made; n++) {
        out = FileRec{};
        out.handle = -1;
        int len = n == 0 ? snprintf(out.path, sizeof out.path, "%s%s.iff", folder, base)
                         : snprintf(out.path, sizeof out.path, "%s%s%d.iff", folder, base, n);
        // snprintf returns the length it needed, so a path that would be cut is given up instead
        // of being opened under another name.
        if (len <= 0 || len >= static_cast<int>(sizeof out.path)) break;
        int fd = sysSopen(out.path, SYS_O_RDWR | SYS_O_CREAT | SYS_O_EXCL | SYS_O_NOINHERIT | SYS_O_BINARY, 0, 0600);
        if (fd < 0) {
          // Only a name already taken is worth another number; other failures would repeat for
          // every name.
          if (sysLastError != EEXIST) break;
          continue;
        }
        // The file was opened without fileOpen, so its record is filled in by hand; the clean-up
        // closes it only if it finds FILE_OPEN here.
        out.handle = fd;
        out.flags = FILE_OPEN | FILE_CREATED;
        out.mode = FM_RW_EXCL;
        fileTempMark(&out, 1);
        made = true;
      }
    }
    if (!made) {
      // With the path emptied, the clean-up cannot delete a file that already existed under the
      // last name tried.
      out.path[0] = 0;
      error = MSG_CREATE;
      break;
    }
    // 5. and 6. The copy.
    bool failed = false;
    if (!byColumns) {
      if (src->memory) {
        char line[CM_MEM_LINE + 8];
        while (!error && cmMemNextLine(line, sizeof line)) {
          long n = static_cast<long>(strlen(line));
          // A write that stores fewer bytes than asked counts as a failure too.
          if (!fileWrite(n, line, &out) || fileCount != n) error = MSG_WRITE;
        }
      } else {
        for (;;) {
          fileStatus = FST_OK;
          if (!fileRead(CM_XFER_BUFFER, src->buf, &src->file) && fileStatus != FST_OK && fileStatus != FST_END) {
            error = MSG_READ;
            break;
          }
          long n = fileCount;
          if (n <= 0) break;
          if (!fileWrite(n, src->buf, &out) || fileCount != n) {
            error = MSG_WRITE;
            break;
          }
          if (n < CM_XFER_BUFFER) break;
        }
      }
    } else {
      static char record[CM_XFER_BUFFER];
      size_t used = 0;
      record[0] = 0;
      int fieldAt = 0;
      long mark = 0;
      char line[static_cast<int>(SOURCE_LINE) + static_cast<int>(CM_MEM_LINE) + 8];
      bool haveLine = src->line(line, sizeof line, &failed) != 0;
      // Each pass handles one field. The line stays until a field with lastField, so a record can
      // span several lines and a line can fill several records.
      while (haveLine && !error) {
        // Where the current record starts in the output; a record left unfinished is cut off from
        // here.
        if (fieldAt == 0) mark = fileTell(&out);
        const ColumnField& s = fields[fieldAt];
        char text[CM_XFER_BUFFER];
        field(line, s, text, sizeof text);
        // This is the same start that field() works out, so past holds exactly when field()
        // returned an empty text.
        bool past = static_cast<size_t>(s.first > 0 ? s.first - 1 : 0) >= strlen(line);
        bool ok = true;
        if (s.kind == 2) {
          if (past) {
            ok = add(record, &used, "\" \" ");
          } else {
            ok = add(record, &used, "\"") && add(record, &used, text) && add(record, &used, "\" ");
          }
        } else if (s.kind == 3) {
          if (past) {
            ok = add(record, &used, "0 ");
          } else {
            char* p = text;
            while (*p == ' ') p++;
            // Setting the end to the start first makes a parse that does not move give length 0,
            // which is written as "0". Otherwise the digits are copied as they stand in the
            // source, not formatted anew.
            mathParseEnd = p;
            mathParseNumber(p);
            size_t n = mathParseEnd > p ? static_cast<size_t>(mathParseEnd - p) : 0;
            char number[64];
            if (n == 0 || n >= sizeof number) {
              strCopyBounded(number, sizeof number, "0");
            } else {
              memcpy(number, p, n);
              number[n] = 0;
            }
            ok = add(record, &used, number) && add(record, &used, " ");
          }
        }
        if (!ok) {
          error = MSG_RECORD_LONG;
          break;
        }
        // The last of the 25 fields ends both the record and the line, so a format without any
        // marks still moves through the source.
        bool last = fieldAt == COLUMN_FIELDS - 1;
        if (s.endRecord || last) {
          if (!fileWriteLine(record, &out)) {
            error = MSG_WRITE;
            break;
          }
          used = 0;
          record[0] = 0;
        }
        if (s.lastField || last) haveLine = src->line(line, sizeof line, &failed) != 0;
        // A record's end starts the next record with the first column format.
        fieldAt = last || s.endRecord ? 0 : fieldAt + 1;
      }
      // A read error ends the loop just as the end of the source does; only failed tells them
      // apart.
      if (!error && failed) error = MSG_READ;
      if (!error && fieldAt != 0) {
        // The source ended inside a record: what it began is taken back.
        fileSeek(mark, &out);
        sysTruncate(out.handle, mark);
        cmError(MSG_INCOMPLETE);
      }
    }
    if (error) break;
    // 7. The end-of-file mark.
    if (SysSettings[SET_EOF_MARK] != 0) {
      if (!fileWriteLine("\x1a", &out)) {
        error = MSG_WRITE;
        break;
      }
    }
    // 8. The hand-over.
    if (!superHandSet(HAND_FILE, out.path) || !superHandSet(HAND_TEXT, targetName[0] ? targetName : nullptr)) {
      superHandSet(HAND_FILE, nullptr);
      superHandSet(HAND_TEXT, nullptr);
      error = CM_MSG_MEMORY;
      break;
    }
    // The target is set only once the file is complete and handed over, so a failure leaves
    // superExitCode unchanged.
    superExitCode = static_cast<int16_t>(target);
    result = 1;
  } while (false);
  if (src->file.flags & FILE_OPEN) fileClose(&src->file);
  if (fmt.flags & FILE_OPEN) fileClose(&fmt);
  if (out.flags & FILE_OPEN) fileClose(&out);
  if (!result && out.path[0] && error != MSG_CREATE) fileDelete(&out);
  free(src);
  if (error) cmError(error);
  return result;
}
