// The summary of a query run: how many records were looked at and selected,
// where the result went, how many actions were done, and the statistics the
// field criteria asked for, laid out as a table of labels and values. Shown in
// a read-only window while the display is on, and written to QResult.txt in
// the program's per-user temporary folder when the environment names "Temp"
// or "Tmp" (a new file renamed over the old one, never through a link).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cp1252.h"
#include "core/fmt.h"
#include "core/file.h"
#include "core/msg.h"
#include "core/sys.h"
#include "db/query/dbqshared.h"
#include "db/services/dbcmdhelp.h"
#include "db/commands/dbstat.h"
#include "db/query/dbqout.h"
#include "db/query/dbqrun.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbview.h"
#include "lang/functions/fn_calendar.h"
#include "platform/dirs.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"

char dbqSummaryText[DBQ_SUM_ROOM];

namespace {

int summaryViewer(const char* title, const char* text) { return dbShowText(title, text); }

std::string countLine(int one, int many, long n) {
  char b[256];
  std::snprintf(b, sizeof b, text(n == 1 ? one : many).c_str(), n);
  return b;
}

uint16_t withKind(uint16_t w, int kind) { return static_cast<uint16_t>((w & ~FMT_KIND) | (kind << 4)); }
int kindOf(uint16_t w) { return (w & FMT_KIND) >> 4; }
int doubled(uint16_t w) {
  const int d = w & FMT_PLACES;
  return d >= 8 ? 15 : 2 * d;
}

// The format word for computed values (variance, sum of squares).
uint16_t derivedWord(uint16_t w) {
  switch (kindOf(w)) {
    case FMT_K_FIXED:
    case FMT_K_CURRENCY: w = static_cast<uint16_t>((withKind(w, FMT_K_FIXED) & ~FMT_PLACES) | doubled(w)); break;
    case FMT_K_PERCENT: w = 20; break;
    case FMT_K_SCIENTIFIC: break;
    default: w = withKind(w, 0); break;
  }
  return static_cast<uint16_t>(w & ~FMT_SIGN);
}

std::string number(double x, uint16_t w) {
  // Magnitudes of 2^43 and more show with all the decimals, unless scientific.
  uint64_t bits;
  std::memcpy(&bits, &x, 8);
  if (((bits >> 48) & 0x7FFF) > 0x42A0 && kindOf(w) != FMT_K_SCIENTIFIC)
    w = static_cast<uint16_t>((w & ~FMT_PLACES) | 15);
  char b[FMT_BUF_SIZE];
  fmtNumber(b, x, w, 0);
  return std::string(b) + " ";
}

std::string dateText(double day, int kind) {
  calcSerialToDate(static_cast<long>(day));
  char b[64] = "";
  if (kind == FMT_K_DATE2) calcFormatDatePref2(b);
  else if (kind == FMT_K_DATE3) calcFormatDatePref3(b);
  else calcFormatDatePref1(b);
  return std::string(b) + " ";
}

struct Entry {
  std::string label, value;
};

// The entries of one statistics node, in its criterion's element order.
void statEntries(DbqStatNode* s, DbView* v, std::vector<Entry>& out, size_t& widest, size_t& used, bool& full) {
  const DbStatRecord& st = s->sn_stat;
  const long n = st.count;
  double sq = st.sumSq - st.sum * (n ? st.sum / n : 0.0);
  if (sq < 0) sq = 0;  // rounding never makes a deviation NaN
  const bool hasVar = st.numeric && n > 1;
  const double var = hasVar ? sq / (n - 1) : 0.0;
  uint16_t w = 0;
  const char* fmt = dbViewOps.itemFormat ? dbViewOps.itemFormat(v, s->sn_item) : "";
  if (fmt && *fmt) fmtParseSpec(fmt, &w, nullptr);
  w &= 0x39FF;
  const int kind = kindOf(w);
  const bool dateFormat = kind >= FMT_K_DATE1 && kind <= FMT_K_DATE3;
  uint16_t sumWord = kind >= 1 && kind <= 4 ? w : withKind(w, 0);
  if ((sumWord & 0xE0) == 0xE0) sumWord = static_cast<uint16_t>(st.sum < 1.0 ? sumWord | 0xF0 : sumWord & ~0xF0);
  const uint16_t devWord = static_cast<uint16_t>(sumWord & ~0x1000);
  const uint16_t derived = derivedWord(w);
  const uint16_t countWord = static_cast<uint16_t>((w & ~0xFF & ~FMT_SIGN) | 0x10);
  const char* name = dbViewOps.itemName ? dbViewOps.itemName(v, s->sn_item) : nullptr;
  for (DbCritNode* c = s->sn_crit ? s->sn_crit->fc_nodes : nullptr; c && !full; c = c->cn_next) {
    if (c->cn_kind != DBQ_FIELD_STAT) continue;
    const int code = c->cn_len & 0xFF;
    static const int labels[] = {1104, 1259, 1260, 1105, 1261, 1262, 1263, 1264, 1265};
    const int label = code >= DBS_SUM && code <= DBS_COUNT ? labels[code - DBS_SUM] : DBQ_BAD_CRITERION;
    Entry e;
    char b[512];
    std::snprintf(b, sizeof b, text(label).c_str(), name ? name : "");
    e.label = b;
    const bool noValues = n == 0 && (code == DBS_MIN || code == DBS_MAX || code == DBS_AVG || code == DBS_STDEVP);
    const bool noVar = !hasVar && (code == DBS_STDEV || code == DBS_VAR);
    if (noValues || noVar) {
      std::snprintf(b, sizeof b, text(DBQ_SUM_ERROR).c_str(), 10);
      e.value = b;
    } else if (!st.numeric && (code == DBS_MIN || code == DBS_MAX)) {
      const char* t = code == DBS_MIN ? st.minText : st.maxText;
      std::string s2 = t ? t : "";
      if (st.name && !s2.empty()) {
        std::vector<char> turned(s2.size() + 2);
        dbInvertName(s2.c_str(), turned.data(), 0);
        s2 = turned.data();
      }
      e.value = s2.substr(0, DBS_RESULT_MAX) + " ";
    } else {
      switch (code) {
        case DBS_SUM: e.value = number(st.sum, sumWord); break;
        case DBS_MIN: e.value = dateFormat ? dateText(st.min, kind) : number(st.min, w); break;
        case DBS_MAX: e.value = dateFormat ? dateText(st.max, kind) : number(st.max, w); break;
        case DBS_AVG: e.value = dateFormat ? dateText(st.sum / n, kind) : number(st.sum / n, w); break;
        case DBS_STDEV: e.value = number(std::sqrt(var), devWord); break;
        case DBS_STDEVP: e.value = number(std::sqrt(sq / n), devWord); break;
        case DBS_VAR: e.value = number(var, derived); break;
        case DBS_SUMSQ: e.value = number(st.sumSq, derived); break;
        case DBS_COUNT: e.value = number(static_cast<double>(n), countWord); break;
        default: e.value = ""; break;
      }
    }
    // Room for one more line of the widest width for every entry so far.
    const size_t width = std::max(widest, e.label.size() + e.value.size() + 3);
    if (used + (out.size() + 1) * (width + 1) + 1 >= DBQ_SUM_ROOM) {
      msgError(DBQ_SUM_FULL);
      full = true;
      break;
    }
    widest = width;
    out.push_back(e);
  }
}

// 1 when target is our own plain file (not a link) holding exactly body.
bool holdsAlready(const std::string& target, const char* body, size_t n) {
  char host[4 * FILE_PATH_MAX];
  if (cpToUtf8(target.c_str(), host, sizeof host) < 0) return false;
  const int fd = open(host, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 &&
              static_cast<size_t>(st.st_size) == n;
  if (same) {
    std::string have(n + 1, '\0');
    same = read(fd, have.data(), n + 1) == static_cast<ssize_t>(n) && std::memcmp(have.data(), body, n) == 0;
  }
  close(fd);
  return same;
}

// The report this program last left in QResult.txt and the file as it stood
// then. The folder is this user's alone, and a file renamed over it or
// written again is another file or has a later change time, so while the
// path still names that same file, unchanged, it still holds that report.
struct Written {
  std::string target, body;
  struct stat st{};
  uid_t user = 0;
  bool known = false;
};
Written lastWritten;

bool sameFile(const struct stat& a, const struct stat& b) {
  return S_ISREG(a.st_mode) && a.st_nlink == 1 && a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
         a.st_uid == b.st_uid && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool hostStat(const std::string& target, struct stat* st) {
  char host[4 * FILE_PATH_MAX];
  return cpToUtf8(target.c_str(), host, sizeof host) >= 0 && lstat(host, st) == 0;
}

// The folder is checked as the temporary folder's own check does: this
// user's, not a link, closed to others.
bool stillWritten(const char* dir, const char* body, size_t n) {
  const std::string target = std::string(dir) + "QResult.txt";
  if (!lastWritten.known || target != lastWritten.target || lastWritten.body.size() != n ||
      std::memcmp(lastWritten.body.data(), body, n) != 0)
    return false;
  std::string folder = dir;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat fs{}, st{};
  return hostStat(folder, &fs) && S_ISDIR(fs.st_mode) && fs.st_uid == lastWritten.user && (fs.st_mode & 077) == 0 &&
         hostStat(target, &st) && sameFile(st, lastWritten.st);
}

bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A file whose last change is not yet older than the clock's tick that stamps
// changes could change again with the same stamp: it is read again next time.
void remember(const std::string& target, const char* body, size_t n) {
  timespec now{};
  lastWritten.known = hostStat(target, &lastWritten.st) && S_ISREG(lastWritten.st.st_mode) &&
                      lastWritten.st.st_uid == geteuid() && lastWritten.st.st_nlink == 1 &&
                      static_cast<size_t>(lastWritten.st.st_size) == n &&
                      clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && before(lastWritten.st.st_ctim, now) &&
                      before(lastWritten.st.st_mtim, now);
  lastWritten.user = getuid();
  lastWritten.target = target;
  lastWritten.body.assign(body, n);
}

// Writes the report to QResult.txt: a new file in the temporary folder,
// renamed over the old one; a file that already holds the same report (the
// same query run again) is left as it is.
void writeFile(const char* body) {
  const size_t n = std::strlen(body);
  char dir[FILE_PATH_MAX];
  if (fileTempPath(dir, sizeof dir) && stillWritten(dir, body, n)) return;
  lastWritten.known = false;
  if (!fileTempDir(dir, sizeof dir)) return;
  std::string target = std::string(dir) + "QResult.txt";
  if (holdsAlready(target, body, n)) {
    remember(target, body, n);
    return;
  }
  char tmp[FILE_PATH_MAX];
  const int fd = fileTempCreate("qresult", ".tmp", tmp, sizeof tmp);
  if (fd < 0) return;
  const bool ok = write(fd, body, n) == static_cast<ssize_t>(n);
  close(fd);
  if (!ok || sysRenameChecked(tmp, target.c_str()) != 0) unlink(tmp);
  else remember(target, body, n);
}

}  // namespace

int (*dbqSummaryViewer)(const char* title, const char* text) = summaryViewer;

void dbqSummary(int completed) {
  DbqRun& qr = dbqRunState;
  DbView* v = qr.qr_view ? qr.qr_view : dbCurView;
  if (v && dbViewOps.redraw && !qr.qr_drawn) {
    dbViewOps.redraw(v, 0);
    qr.qr_drawn = 1;
  }
  std::string r = completed ? countLine(DBQ_SUM_TOTAL1, DBQ_SUM_TOTAL, qr.qr_total)
                            : countLine(DBQ_SUM_READ1, DBQ_SUM_READ, qr.qr_read);
  // A run an action's failed store stopped selected more than it changed:
  // only the changes made are counted.
  if (!qr.qr_stopat) {
    r += '~';
    r += countLine(DBQ_SUM_SELECTED1, DBQ_SUM_SELECTED, qr.qr_passed);
  }
  const bool result = qr.qr_selectonly && qr.qr_passed && !dbqKeepSelection && completed;
  if (result) {
    char b[FILE_PATH_MAX + 200];
    const bool db = qr.qr_noutfields != 0;
    if (dbqPath[0])
      std::snprintf(b, sizeof b, text(db ? DBQ_SUM_DATABASE : DBQ_SUM_SELFILE).c_str(), dbqPath);
    else
      std::snprintf(b, sizeof b, "%s", text(db ? DBQ_SUM_DATABASE0 : DBQ_SUM_SELFILE0).c_str());
    r += "~";
    r += b;
  } else {
    if (qr.qr_hasactions) {
      r += '~';
      r += countLine(DBQ_SUM_ACTIONS1, DBQ_SUM_ACTIONS, qr.qr_changed);
    }
    if (qr.qr_passed) {
      std::vector<Entry> entries;
      size_t widest = 0, used = r.size();
      bool full = false;
      for (DbqStatNode* s = qr.qr_mainstats; s && !full; s = s->sn_next) statEntries(s, v, entries, widest, used, full);
      for (DbqTableGroup* g = qr.qr_tablestats; g && !full; g = g->tg_next)
        for (auto* s = static_cast<DbqStatNode*>(g->tg_list); s && !full; s = s->sn_next)
          statEntries(s, v, entries, widest, used, full);
      for (const Entry& e : entries) {
        const size_t gap = widest - e.label.size() - e.value.size();
        r += '~';
        r += e.label;
        r.append(gap, ' ');
        r += e.value;
      }
    }
  }
  std::snprintf(dbqSummaryText, sizeof dbqSummaryText, "%s", r.c_str());
  if (SysSettings[SET_DISPLAY_ON]) dbqSummaryViewer(text(DBQ_SUM_TITLE).c_str(), dbqSummaryText);
  writeFile(dbqSummaryText);
}
