// Report definitions: the edit command (a definition made from the template,
// copied from another, or edited in the option window with pointing, paper
// and band keys), the delete command, the conversion of definitions written
// by earlier versions into the template's form, and the loading of a
// definition into the report record. A definition file the edit command
// created and did not save is deleted again; an existing one is only
// rewritten when the user saves.
#include "ss/files/print/ssreport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "core/file.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "platform/event.h"
#include "lang/commands/cmd.h"
#include "lang/values/number.h"
#include "print/base/job.h"
#include "ss/core/commands.h"
#include "ss/core/display.h"
#include "ss/core/module.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "ss/files/print/ssprint.h"
#include "ss/files/print/ssprshared.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"

// Holds a report definition as a list of option records and carries it between its file, the
// editor and the ReportRec that a run prints from. Both loading and editing first pass the list
// through ssReportVersion, which may replace it with a converted one, so callers must go on with
// the list it hands back. Record keys decide what a record means, and record order matters too: a
// band is the stretch from an RK_TOP record to the next RK_BODY. During editing two hooks see the
// keys first, and the band functions change the list under the editor. Functions returning 0 have
// mostly shown a message already, and partly built data is freed on the way out.
const char* const rptVersionLabel = "SS report ver. 4.50";

namespace {

enum : int { INSERT_KEY = 321, DELETE_KEY = 322, F10 = 324, UP = 328, DOWN = 336, ENTER = 749 };
enum : int { LINE_MAX = 240 };

const char* msgText(int n) {
  const char* t = msgGetText(n, nullptr);
  return t ? t : "";
}

const char* templateName() { return msgText(RPT_MSG_TEMPLATE); }

bool isBandKey(int k) { return k == RK_TOP || k == RK_LEFT || k == RK_BODY; }
bool isLineKey(int k) { return (k >= 31 && k <= 49) || (k >= 61 && k <= 79); }

int setText(OptRec* r, const char* text) {
  // The copy is made before the old text is freed, so a record keeps its text when memory runs
  // out. A null text is stored as an empty one.
  char* copy = memStrDup(text ? text : "");
  if (!copy) return 0;
  memFree(&r->opt_text);
  r->opt_text = copy;
  return 1;
}

// The code letter at a position (1-based) of message 1205.
char codeLetter(int pos) {
  const char* t = msgText(RPT_MSG_CODES);
  static const char fallback[] = "PDTFLRC[-]BI";
  // The fallback steps in when the message is too short for the position asked for; positions run
  // from 1 to 12.
  if (static_cast<int>(std::strlen(t)) < pos) t = fallback;
  return t[pos - 1];
}

// A record's value as a number: a text option's number, else its value.
double numberOf(const OptRec* r) {
  // Sub-type 'c' marks a number kept as text with the configured decimal separator.
  if (r->opt_sub == 'c') return inchesOf(r->opt_text);
  return r->opt_value;
}

// ---- Conversion ------------------------------------------------------------------

struct Old {
  // The records still belong to the caller; this only looks things up in them.
  OptRec* list;
  // The number of keyed records tells the old layouts apart: 26 is the early one, 49 keeps paper
  // and margins as inches in text, and 50 counts them in characters and lines.
  int n;
  bool early() const { return n == 26; }
  OptRec* find(int key) const { return optFind(list, key); }
};

// The paper of an old definition as text in the shared reply buffer.
int oldPaper(const Old& o, double cpi, double lpi, char* out, size_t size) {
  OptRec* w = o.find(28);
  OptRec* h = o.find(27);
  if (!w || !h) return 0;
  PaperRec p{};
  if (o.n == 50) {
    // 80 characters at 10 to the inch make 8 inches, which is taken as paper 8.5 inches wide; 66
    // lines at 6 to the inch make 11 inches. The comparison allows for rounding in the division.
    double width = numberOf(w) / cpi;
    if (std::fabs(width - 8.0) < 1e-9) width = 8.5;
    p.pp_width = width;
    p.pp_height = numberOf(h) / lpi;
  } else {
    p.pp_width = inchesOf(w->opt_text);
    p.pp_height = inchesOf(h->opt_text);
  }
  p.pp_orient = PAPER_PORTRAIT;
  paperDispatch(5, &p, nullptr);
  if (!paperDispatch(4, &p, nullptr)) return 0;
  strCopyN(out, superReplyText(), size - 1);
  return 1;
}

// Header or footer lines of an old definition into three records from key
// `to` (and the same into the alternate lines from `alt`), then the date or
// page line after the last one written.
int oldLines(const Old& o, OptRec* list, int from, int to, int alt, bool header) {
  OptRec* centred = o.find(1);
  // Value 2 in record 1 means that the old lines were centred; they get the centring code in
  // front, unless they have 97 characters or more.
  bool centre = centred && numberOf(centred) == 2;
  int last = -1;
  for (int i = 0; i < 3; ++i) {
    OptRec* src = o.find(from + i);
    if (!src) {
      ssCoreCalls.error(RPT_MSG_OLD_KEY);
      return 0;
    }
    const char* t = src->opt_text ? src->opt_text : "";
    std::string line;
    if (*t) {
      if (centre && std::strlen(t) < 97) line = std::string("%") + codeLetter(7);
      line += t;
      last = i;
    }
    // Empty lines are written too, so that no text of the template remains in their place.
    for (int dest : {to + i, alt + i}) {
      OptRec* r = optFind(list, dest);
      if (r && !setText(r, line.c_str())) return 0;
    }
  }
  // With the first and third lines filled, last is 2 and the date or page line goes into the
  // fourth; with none filled it goes into the first.
  int slot = last + 1;
  if (slot > 4) return 1;
  if (header) {
    OptRec* pos = o.find(o.early() ? 13 : 19);
    // 3 stands for no date line. Otherwise the date is set against the right edge.
    if (pos && numberOf(pos) == 3) return 1;
    std::string line = std::string("%") + codeLetter(6) + "%" + codeLetter(2);
    for (int dest : {to + slot, alt + slot}) {
      OptRec* r = optFind(list, dest);
      if (r && !setText(r, line.c_str())) return 0;
    }
    return 1;
  }
  OptRec* pos = o.find(o.early() ? 15 : 21);
  // A missing record counts as centred, and 6 stands for no page number.
  int where = pos ? static_cast<int>(numberOf(pos)) : 3;
  if (where == 6) return 1;
  // 1 left, 2 right, 3 centre, 4 left on odd and right on even, 5 the other way.
  int odd = where == 2 || where == 5 ? 6 : where == 3 ? 7 : 5;
  int even = where == 2 || where == 4 ? 6 : where == 3 ? 7 : 5;
  // The main lines get the odd pages' form and the alternate lines the even pages' form. With the
  // fallback letters, position 4 gives "%L%P" and "%R%P".
  std::string a = std::string("%") + codeLetter(odd) + "%" + codeLetter(1);
  std::string b = std::string("%") + codeLetter(even) + "%" + codeLetter(1);
  OptRec* r = optFind(list, to + slot);
  if (r && !setText(r, a.c_str())) return 0;
  r = optFind(list, alt + slot);
  if (r && !setText(r, b.c_str())) return 0;
  return 1;
}

// Fills the template's records from the old list. 0 after message 2062 (or
// when memory ran out).
int convertInto(OptRec* tpl, const Old& o) {
  bool early = o.early();
  auto old = [&](int k) -> OptRec* {
    OptRec* r = o.find(k);
    // A missing record shows the message here, and the callers then give up the whole conversion.
    if (!r) ssCoreCalls.error(RPT_MSG_OLD_KEY);
    return r;
  };
  OptRec* lpiRec = o.find(early ? 19 : 25);
  OptRec* pitchRec = o.find(early ? 20 : 26);
  double lpi = lpiRec && numberOf(lpiRec) == 1 ? 6 : 8;
  int oldPitch = pitchRec ? static_cast<int>(numberOf(pitchRec)) : 1;
  double cpi = oldPitch == 1 ? 10 : oldPitch == 2 ? 12 : 16.67;
  int standard = oldPitch == 1 ? 80 : oldPitch == 2 ? 96 : 132;
  OptRec* widthRec = o.find(28);
  // An 80 character line at pitch 1 has its paper widened from 8 to 8.5 inches by oldPaper. A
  // quarter inch more on each side keeps the text where it stood.
  double allowance = o.n == 50 && widthRec && numberOf(widthRec) == standard ? 0.25 : 0;
  char num[MATH_G_SIZE];
  auto setNumber = [&](OptRec* r, double v) {
    if (r->opt_sub == 'c') {
      mathFormatG(v, num, 12);
      return setText(r, num);
    }
    r->opt_value = static_cast<int16_t>(v);
    return 1;
  };
  // Counts the RK_TOP records passed so far, which ties each band of the template to its old keys.
  int band = 0;
  for (OptRec* r = tpl->opt_next; r; r = r->opt_next) {
    const int k = r->opt_key;
    if (optKind(r->opt_type) == 'h' || optKind(r->opt_type) == 'u') continue;
    // Relies on the template's order: an early definition has nothing for the records from here
    // on, so they keep the template's values.
    if (early && k > RK_PITCH) break;
    OptRec* src = nullptr;
    switch (k) {
      case RK_TOP:
        ++band;
        [[fallthrough]];
      case RK_LEFT:
        if (early) break;
        // For the second band this reads key 11 for the top titles and key 14 for the left titles.
        if (!(src = old((k == RK_TOP ? 9 : 12) + band))) return 0;
        if (!setText(r, src->opt_text)) return 0;
        break;
      case RK_BODY:
        if (!(src = old(15 + (band ? band : 1)))) return 0;
        if (!setText(r, src->opt_text)) return 0;
        break;
      case RK_HEAD_GAP:
        if (!(src = old(5))) return 0;
        // The old gap counted one line more than the new one, so 3 becomes 2.
        if (!setNumber(r, numberOf(src) - 1)) return 0;
        break;
      case RK_HEAD1:
        // The first header record sets off the whole group; oldLines finds the other header
        // records by key, and they fall through to the default when the loop reaches them.
        if (!oldLines(o, tpl, 2, RK_HEAD1, RK_ALT_HEAD1, true)) return 0;
        break;
      case RK_FOOT1:
        if (!oldLines(o, tpl, 6, RK_FOOT1, RK_ALT_FOOT1, false)) return 0;
        break;
      case RK_FOOT_ALT: {
        if (!(src = old(early ? 15 : 21))) return 0;
        int v = static_cast<int>(numberOf(src));
        // 4 and 5 are the positions that change sides between odd and even pages, and only they
        // need the alternate footer.
        r->opt_value = static_cast<int16_t>(v == 4 || v == 5 ? 1 : 2);
        break;
      }
      case RK_DATE:
        if (!(src = old(early ? 13 : 19))) return 0;
        r->opt_value = static_cast<int16_t>(numberOf(src) == 1 ? 3 : 2);
        break;
      case RK_RULES:
        if (!(src = old(early ? 14 : 20))) return 0;
        // loadList takes one off this value, so 2 prints a single rule and 1 none.
        r->opt_value = static_cast<int16_t>(numberOf(src) == 1 ? 2 : 1);
        break;
      case RK_FIRST_PAGE:
      case RK_SINGLE:
      case RK_LPI:
      case RK_PITCH: {
        // Both tables follow the order first page, single spacing, lines per inch, pitch, which i
        // picks from.
        static const int earlyKey[4] = {16, 17, 19, 20}, laterKey[4] = {22, 23, 25, 26};
        int i = k == RK_FIRST_PAGE ? 0 : k == RK_SINGLE ? 1 : k == RK_LPI ? 2 : 3;
        if (!(src = old(early ? earlyKey[i] : laterKey[i]))) return 0;
        if (!setNumber(r, numberOf(src))) return 0;
        break;
      }
      case RK_PAPER: {
        char text[256];
        if (!old(27) || !old(28)) return 0;
        // An old paper that cannot be put into words leaves the template's text; only a lack of
        // memory ends the conversion.
        if (oldPaper(o, cpi, lpi, text, sizeof text) && !setText(r, text)) return 0;
        break;
      }
      case RK_TOP_MARGIN:
      case RK_BOTTOM_MARGIN:
        if (!(src = old(k == RK_TOP_MARGIN ? 29 : 30))) return 0;
        // Layout 49 already holds inches as text. Otherwise the margin is a count of lines, so 6
        // lines at 6 to the inch become 1.
        if (o.n == 49) {
          if (!setText(r, src->opt_text)) return 0;
        } else if (!setNumber(r, numberOf(src) / lpi)) {
          return 0;
        }
        break;
      case RK_LEFT_MARGIN:
      case RK_RIGHT_MARGIN:
        if (!(src = old(k == RK_LEFT_MARGIN ? 31 : 32))) return 0;
        if (o.n == 49) {
          if (!setText(r, src->opt_text)) return 0;
        } else if (!setNumber(r, numberOf(src) / cpi + allowance)) {
          // 10 characters at 10 to the inch become 1 inch, or 1.25 with the allowance.
          return 0;
        }
        break;
      default:
        break;
    }
  }
  return 1;
}

}  // namespace

// Returns 1 for a definition in the present form, 2 when *list now points to a converted one and
// the old list is freed, and 0 on failure, when the caller still owns the list it passed.
int ssReportVersion(OptRec** list) {
  OptRec* l = *list;
  if (!l) return 0;
  if (optKind(l->opt_type) == 'u' && l->opt_label && std::strcmp(l->opt_label, rptVersionLabel) == 0) return 1;
  // The records of an old definition are its keyed ones (a title or help
  // line carries no key).
  Old o{l, 0};
  for (OptRec* r = l; r; r = r->opt_next) o.n += r->opt_key != 0;
  FileRec tf{};
  tf.handle = -1;
  OptRec* tpl = optListLoad(templateName(), &tf, 0, MODE_READ);
  if (!tpl) return 0;
  // The template's records are in memory now and its file is not written, so it need not stay
  // open.
  fileClose(&tf);
  if (!convertInto(tpl, o)) {
    optListFree(tpl, nullptr);
    return 0;
  }
  // The caller's file is not passed here, because the caller may still write the converted list to
  // it.
  optListFree(l, nullptr);
  *list = tpl;
  return 2;
}

// ---- Loading -------------------------------------------------------------------

void ssReportFree(ReportRec* rec) {
  while (rec->bands) {
    ReportBand* b = rec->bands;
    // The list head moves on before the band is freed, so rec->bands ends up null and a second
    // call finds no band to free.
    rec->bands = b->next;
    memFree(&b->topTitles);
    memFree(&b->leftTitles);
    memFree(&b->body);
    memFree(&b);
  }
  for (int i = 0; i < 5; ++i) {
    memFree(&rec->headLines[i]);
    memFree(&rec->altHeadLines[i]);
    memFree(&rec->footLines[i]);
    memFree(&rec->altFootLines[i]);
  }
}

namespace {

// A header or footer line that is one cell reference becomes the cell's text
// behind its font and alignment codes; every "%" of the text is doubled so
// that it prints as the cell shows it. Null when memory ran out.
char* headerText(const char* text) {
  std::string t = text ? text : "";
  size_t a = t.find_first_not_of(' ');
  size_t b = t.find_last_not_of(' ');
  std::string ref = a == std::string::npos ? "" : t.substr(a, b - a + 1);
  // Text containing "%" already carries codes and stays as typed, as does a range of more than one
  // cell.
  if (!ref.empty() && ref.find('%') == std::string::npos && ssRangeParse(ref.c_str()) && ssNameMatch == 0 &&
      ssRefRow1 == ssRefRow2 && ssRefCol1 == ssRefCol2) {
    SheetRec* s = ssRefSheet ? ssRefSheet : ssCurSheet;
    // The mask leaves the plain row and column number without the other bits of the parsed
    // reference.
    const int row = ssRefRow1 & SS_REF_NUM, col = ssRefCol1 & SS_REF_NUM;
    std::string shown;
    int slot = 0, align = 0;
    if (s && ssCellText(s, row, col) && ssDispForm != SS_DISP_EMPTY) {
      uint16_t kind = ssFetchCell ? ssFetchCell->kind : 0;
      if (ssDispForm == SS_DISP_NUMBER) ssValueText(0);
      shown = ssDispText;
      // The blank a number keeps for its sign's partner stays out of a header.
      while (!shown.empty() && shown.back() == ' ') shown.pop_back();
      while (!shown.empty() && shown.front() == ' ') shown.erase(0, 1);
      slot = ssKindFont(kind);
      align = kind & SK_ALIGN;
      // A cell without an alignment of its own takes the worksheet's, for labels or for values
      // according to what it shows.
      if (!align) align = (ssDispForm == SS_DISP_TEXT ? s->labelKind : s->valueKind) & SK_ALIGN;
    }
    std::string doubled;
    for (char ch : shown) {
      doubled += ch;
      if (ch == '%') doubled += '%';
    }
    char letter = align == SK_RIGHT ? codeLetter(6) : align == SK_CENTRE ? codeLetter(7) : codeLetter(5);
    char head[32];
    // With the fallback letters, a centred cell showing "50%" in slot 3 becomes "%[3]%C50%%". The
    // font comes first, since a new segment starts in the font reached so far. An empty cell
    // leaves the codes alone, so the reference itself does not print.
    std::snprintf(head, sizeof head, "%%%c%d%c%%%c", codeLetter(8), slot, codeLetter(10), letter);
    t = head + doubled;
  }
  return memStrDup(t.c_str());
}

// Returns 1 when all is loaded, 0 when memory ran out and -1 after the paper message, so that
// ssReportLoadFile reports a lack of memory only for 0.
int loadList(ReportRec* rec, OptRec* list) {
  for (OptRec* r = list->opt_next; r; r = r->opt_next) {
    const int k = r->opt_key;
    if (optKind(r->opt_type) == 'h') continue;
    const char* text = r->opt_text ? r->opt_text : "";
    const int v = r->opt_value;
    if (k == RK_TOP) {
      ReportBand* b = static_cast<ReportBand*>(memAllocZero(sizeof(ReportBand)));
      if (!b) return 0;
      // Each new band goes to the end of the chain, which keeps the order of the definition.
      ReportBand** at = &rec->bands;
      while (*at) at = &(*at)->next;
      *at = b;
    }
    if (isBandKey(k)) {
      ReportBand* b = rec->bands;
      while (b && b->next) b = b->next;
      // A band record that comes before any RK_TOP has no band to go to and is passed over.
      if (!b) continue;
      char** slot = k == RK_TOP ? &b->topTitles : k == RK_LEFT ? &b->leftTitles : &b->body;
      memFree(slot);
      *slot = r->opt_text;  // the text moves into the band
      // Without this, freeing the list would free the text the band now owns.
      r->opt_text = nullptr;
      continue;
    }
    char** lines = k >= 31 && k <= 35   ? rec->headLines
                   : k >= 41 && k <= 45 ? rec->altHeadLines
                   : k >= 61 && k <= 65 ? rec->footLines
                   : k >= 71 && k <= 75 ? rec->altFootLines
                                        : nullptr;
    if (lines) {
      if (!*text) continue;
      // The last digit picks the line: keys 31 and 71 give index 0, 45 and 65 give index 4.
      char*& line = lines[(k - 1) % 10];
      memFree(&line);
      if (!(line = headerText(text))) return 0;
      continue;
    }
    switch (k) {
      // Choice 1 becomes 3 (every page), 2 becomes 1 (first page only) and 3 becomes 2 (all but
      // the first). Bit 0x10 is kept, so it does not matter whether the alternate switch is read
      // before or after.
      case RK_HEAD_PAGES: rec->headMode = static_cast<uint16_t>((rec->headMode & 0x10) | (v == 2 ? 1 : v == 3 ? 2 : 3)); break;
      case RK_HEAD_GAP: rec->headGap = static_cast<uint16_t>(numberOf(r)); break;
      case RK_HEAD_ALT: if (v == 1) rec->headMode |= 0x10; else rec->headMode &= ~0x10; break;
      case RK_FOOT_PAGES: rec->footMode = static_cast<uint8_t>((rec->footMode & 0x10) | (v == 2 ? 1 : v == 3 ? 2 : 3)); break;
      case RK_FOOT_GAP: rec->footGap = static_cast<uint16_t>(numberOf(r)); break;
      case RK_FOOT_ALT: if (v == 1) rec->footMode |= 0x10; else rec->footMode &= ~0x10; break;
      case RK_DATE: rec->dateFormat = static_cast<uint16_t>(v); break;
      case RK_PAGE_STYLE: rec->pageStyle = static_cast<uint16_t>(v - 1); break;
      case RK_RULES: rec->rules = static_cast<uint16_t>(v - 1); break;
      case RK_FIRST_PAGE: rec->firstPage = static_cast<uint16_t>(numberOf(r)); break;
      case RK_SINGLE: rec->singleSpacing = v == 1 ? 1 : 0; break;
      case RK_LPI: rec->linesPerInch = v == 1 ? 6 : 8; break;
      case RK_PITCH: rec->pitch = static_cast<uint16_t>(v); break;
      case RK_PAPER: {
        // The paper record is replaced as a whole below, so orientation and duplex are carried
        // over; their own records may come earlier or later in the list.
        uint16_t orient = rec->paper.pp_orient;
        int16_t option = rec->paper.pp_duplex;
        PaperRec p{};
        // An empty paper text (a template's, or an early definition's)
        // prints on the printer's own paper.
        if (!*text) {
          p.pp_bin = PAPER_PRINTER_DEFAULT;
        } else if (!paperDispatch(3, &p, text)) {
          ssCoreCalls.error(RPT_MSG_BAD_PAPER_LOAD);
          return -1;
        }
        rec->paper = p;
        rec->paper.pp_orient = orient;
        rec->paper.pp_duplex = option;
        break;
      }
      case RK_ORIENT: rec->paper.pp_orient = v == 1 ? PAPER_PORTRAIT : PAPER_LANDSCAPE; break;
      case RK_PAPER_OPTION: rec->paper.pp_duplex = v == 1 ? 1 : 0; break;
      case RK_EVEN_MARGINS: rec->evenMargins = v == 1 ? 1 : 0; break;
      case RK_TOP_MARGIN: rec->marginTop = numberOf(r); break;
      case RK_BOTTOM_MARGIN: rec->marginBottom = numberOf(r); break;
      case RK_LEFT_MARGIN: rec->marginLeft = numberOf(r); break;
      case RK_RIGHT_MARGIN: rec->marginRight = numberOf(r); break;
      case RK_LEFT_EVEN: rec->marginLeftEven = numberOf(r); break;
      case RK_RIGHT_EVEN: rec->marginRightEven = numberOf(r); break;
      default: break;
    }
  }
  // Covers a list that set no orientation at all.
  if (rec->paper.pp_orient == 0) rec->paper.pp_orient = PAPER_PORTRAIT;
  return 1;
}

}  // namespace

// The record is overwritten without being freed, so bands and lines from an earlier load must have
// gone through ssReportFree before.
int ssReportLoadFile(ReportRec* rec, const char* path) {
  *rec = ReportRec{};
  FileRec file{};
  file.handle = -1;
  OptRec* list = optListLoad(path, &file, 0, MODE_EDIT);
  if (!list) return 0;
  int v = ssReportVersion(&list);
  if (!v) {
    memFail();
    optListFree(list, &file);
    return 0;
  }
  // A converted definition is written back unless it could only be read.
  if (v == 2 && (file.mode & 0x8002)) optListWrite(list, &file);
  int r = loadList(rec, list);
  if (r == 0) memFail();
  optListFree(list, &file);
  if (r != 1) {
    // Bands and lines loaded before the failure are released here, so the caller has nothing to
    // free.
    ssReportFree(rec);
    return 0;
  }
  return 1;
}

int ssReportLoad(ReportRec* rec) {
  FileRec f{};
  f.handle = -1;
  if (!prmFileName("rdf", &f) || !f.path[0]) {
    ssCoreCalls.error(RPT_MSG_BAD_NAME);
    return 0;
  }
  return ssReportLoadFile(rec, f.path);
}

int ssReportDelete() {
  FileRec f{};
  f.handle = -1;
  // A missing name, an empty one and a failed deletion all end in the same message.
  if (!prmFileName("rdf", &f) || !f.path[0] || !fileDelete(&f)) {
    ssCoreCalls.error(RPT_MSG_DELETE);
    return 0;
  }
  return 1;
}

// ---- Bands in the editor ------------------------------------------------------------

namespace {

// The records of the band holding rec: from its key-5 record to the key-15
// record after it and the help records that follow.
int bandBounds(OptRec* rec, OptRec** first, OptRec** last) {
  OptRec* f = rec;
  while (f && f->opt_key != RK_TOP) f = f->opt_prev;
  // No RK_TOP at or before the record means that it belongs to no band, and callers then leave the
  // list alone.
  if (!f) return 0;
  OptRec* l = f;
  while (l && l->opt_key != RK_BODY) l = l->opt_next;
  if (!l) return 0;
  while (l->opt_next && optKind(l->opt_next->opt_type) == 'h') l = l->opt_next;
  *first = f;
  *last = l;
  return 1;
}

void bandLabels(OptRec* list) {
  OptRec* tpl = optFind(list, RK_BAND_LABEL);
  // The label serves as the format for the band's number, so it may ask for one int and nothing
  // else.
  const char* fmt = tpl && tpl->opt_label ? tpl->opt_label : "%d";
  int n = 0;
  for (OptRec* r = list; r; r = r->opt_next)
    if (r->opt_key == RK_TOP) {
      char label[256];
      std::snprintf(label, sizeof label, fmt, ++n);
      optSetLabel(&r->opt_label, label);
    }
}

int bandCount(OptRec* list) {
  int n = 0;
  for (OptRec* r = list; r; r = r->opt_next) n += r->opt_key == RK_TOP;
  return n;
}

}  // namespace

int ssReportBandDelete(OptRec* list, OptRec** current) {
  OptRec *first, *last;
  if (!bandBounds(*current, &first, &last)) return 0;
  // A definition keeps at least one band. The test comes before anything is unlinked, so a refusal
  // changes nothing.
  if (bandCount(list) <= 1) {
    ssCoreCalls.error(RPT_MSG_LAST_BAND);
    return 0;
  }
  // Read before the loop, since `last` itself is freed there.
  OptRec* after = last->opt_next;
  OptRec* r = first;
  for (;;) {
    OptRec* next = r->opt_next;
    // Next record and end mark are both taken before r is freed.
    bool end = r == last;
    OptRec* cursor = r;
    OptRec* gone = optUnlink(&cursor);
    if (gone) {
      memFree(&gone->opt_label);
      memFree(&gone->opt_text);
      memFree(&gone);
    }
    if (end) break;
    r = next;
  }
  *current = after ? after : optLast(list);
  // The bands behind the deleted one move up, so all of them are numbered afresh.
  bandLabels(list);
  return 1;
}

// Puts a copy of the current band, texts and help records included, right behind it and makes the
// copy's first record current. The copies are built as a chain of their own first, so a lack of
// memory leaves the list as it was.
int ssReportBandInsert(OptRec* list, OptRec** current) {
  OptRec *first, *last;
  if (!bandBounds(*current, &first, &last)) return 0;
  OptRec* copies = nullptr;
  OptRec* tail = nullptr;
  bool failed = false;
  for (OptRec* r = first;; r = r->opt_next) {
    OptRec* c = static_cast<OptRec*>(memAllocZero(sizeof(OptRec)));
    if (c) {
      *c = *r;
      c->opt_prev = c->opt_next = nullptr;
      // The structure copy above shares label and text with the original; each needs its own, or
      // both records would free the same memory.
      c->opt_label = r->opt_label ? memStrDup(r->opt_label) : nullptr;
      c->opt_text = r->opt_text ? memStrDup(r->opt_text) : nullptr;
      if ((r->opt_label && !c->opt_label) || (r->opt_text && !c->opt_text)) {
        memFree(&c->opt_label);
        memFree(&c->opt_text);
        memFree(&c);
      }
    }
    // Also catches a record whose label or text could not be copied; this counts on memFree
    // setting c to null.
    if (!c) {
      failed = true;
      break;
    }
    if (tail) {
      tail->opt_next = c;
      c->opt_prev = tail;
    } else {
      copies = c;
    }
    tail = c;
    if (r == last) break;
  }
  if (failed) {
    while (copies) {
      OptRec* n = copies->opt_next;
      memFree(&copies->opt_label);
      memFree(&copies->opt_text);
      memFree(&copies);
      copies = n;
    }
    memFail();
    return 0;
  }
  OptRec* at = last;
  for (OptRec* c = copies; c;) {
    // The next copy is noted before the links are cleared, and `at` moves along so that the copies
    // keep their order.
    OptRec* n = c->opt_next;
    c->opt_prev = c->opt_next = nullptr;
    optInsertAfter(c, at);
    at = c;
    c = n;
  }
  *current = last->opt_next;
  bandLabels(list);
  return 1;
}

int ssReportPageCheck(OptRec* list) {
  OptRec* paper = optFind(list, RK_PAPER);
  PaperRec p{};
  if (!paper || !paperDispatch(3, &p, paper->opt_text ? paper->opt_text : "")) {
    ssCoreCalls.error(SSP_MSG_BAD_PAPER);
    return 0;
  }
  // The two default papers name no size in the text, so their measures are asked for before the
  // margins are compared.
  if (p.pp_bin == PAPER_PREF_DEFAULT || p.pp_bin == PAPER_PRINTER_DEFAULT) paperDispatch(6, &p, nullptr);
  double W = p.pp_width, H = p.pp_height;
  OptRec* orient = optFind(list, RK_ORIENT);
  // Landscape exchanges the sides, so 8.5 by 11 inches is checked as 11 wide and 8.5 high.
  if (orient && orient->opt_value != 1) std::swap(W, H);
  auto inches = [&](int key) {
    OptRec* r = optFind(list, key);
    return r ? numberOf(r) : 0.0;
  };
  bool ok = true;
  // Exactly one inch may remain: on 11 inches, margins of 5 and 5 pass. A height of 0 is taken as
  // unknown and not checked.
  if (H > 0 && inches(RK_TOP_MARGIN) + inches(RK_BOTTOM_MARGIN) + 1 > H) ok = false;
  // The width must leave more than an inch, as the print options ask.
  if (W > 0 && inches(RK_LEFT_MARGIN) + inches(RK_RIGHT_MARGIN) + 1 >= W) ok = false;
  if (W > 0 && inches(RK_LEFT_EVEN) + inches(RK_RIGHT_EVEN) + 1 >= W) ok = false;
  if (!ok) {
    ssCoreCalls.error(SSP_MSG_MARGINS);
    return 0;
  }
  return 1;
}

// ---- The edit command ---------------------------------------------------------------

namespace {

// Set only while ssReportEdit runs the editor, because editKeyHook is handed a record but needs
// the whole list for the band functions.
OptRec* editList;

// Keys of the current record before the editor's own handling.
int editKeyHook(OptRec** current) {
  // Returns 3 when the key is left to the editor, 6 after a pick or band change the window has to
  // show, and 1 when the paper dialog or band change came to nothing.
  OptRec* r = *current;
  if (!r) return 3;
  const int k = keyCurrent;
  const int key = r->opt_key;
  if (k == PICK_KEY && key == RK_PAPER) {
    PaperRec p{};
    paperParse(&p, r->opt_text ? r->opt_text : "");
    int chosen = paperDispatch(2, &p, r->opt_text ? r->opt_text : "");
    optCurKey = 0;
    if (chosen) {
      setText(r, superReplyText());
      // The text did not pass through the edit field, so the record is marked as changed by hand.
      r->opt_changed = 1;
      return 6;
    }
    return 1;
  }
  if (k == PICK_KEY && (isBandKey(key) || isLineKey(key))) {
    char answer[256];
    answer[0] = 0;
    // Shows the worksheet again, so that there is something to point at while the range is asked
    // for.
    ssRepaintAll();
    ssAskRange(RPT_MSG_RANGE_PROMPT, answer, 0);
    // Noted at once, since the key is needed after the prompt row has been cleared.
    int ended = keyCurrent;
    scrClearRow(ScreenLayout[LAY_PROMPT_ROW]);
    optCurKey = 0;
    if (answer[0]) {
      setText(r, answer);
      r->opt_changed = 1;
    }
    // A printable character that ended the prompt is put back, so that the editor receives it as
    // typed.
    if (ended >= 32 && ended < 256) keyUnget(ended);
    return 6;
  }
  if ((k == INSERT_KEY || k == DELETE_KEY) && isBandKey(key)) {
    // The band functions work on a local pointer, and the editor's current record moves only when
    // they succeed.
    OptRec* cur = r;
    int done = k == INSERT_KEY ? ssReportBandInsert(editList, &cur) : ssReportBandDelete(editList, &cur);
    if (done) {
      *current = cur;
      optCurKey = cur ? cur->opt_key : 0;
      if (optCurKey) {
        // The editor jumps to the record with this key: the first of them.
        optCurKey = 0;
      }
      return 6;
    }
    return 1;
  }
  return 3;
}

// Leaving the paper record needs a paper text.
int editFieldHook(void* arg) {
  if (optCurKey != RK_PAPER || !arg) return 3;
  EdField* field = static_cast<EdField*>(arg);
  const int k = keyCurrent;
  // Only the keys that leave the field are checked. Escape is not among them, so a sheet with a
  // bad paper text can still be abandoned.
  if (k == F10 || k == UP || k == DOWN || k == ENTER) {
    PaperRec p{};
    if (!paperDispatch(3, &p, field->ef_buf ? field->ef_buf : "")) {
      ssCoreCalls.error(SSP_MSG_BAD_PAPER);
      return 1;
    }
  }
  return 3;
}

}  // namespace

// Takes the target's name, then a mode from the command cursor: 1 edits the target itself, 2
// starts from the template, 3 from a second definition named next. Returns 1 only when the
// definition was written.
int ssReportEdit() {
  FileRec target{};
  target.handle = -1;
  if (!prmFileName("rdf", &target) || !target.path[0]) {
    ssCoreCalls.error(RPT_MSG_BAD_NAME);
    return 0;
  }
  int mode = cmdCursor ? *cmdCursor++ : 0;
  FileRec source{};
  source.handle = -1;
  const char* from = nullptr;
  if (mode == 1) {
    if (!fileExistsPlain(&target)) {
      ssCoreCalls.error(RPT_MSG_NO_TARGET);
      return 0;
    }
    from = target.path;
  } else if (mode == 2 || mode == 3) {
    if (mode == 3) {
      if (!prmFileName("rdf", &source) || !source.path[0]) {
        ssCoreCalls.error(RPT_MSG_BAD_NAME);
        return 0;
      }
      if (!fileExistsPlain(&source)) {
        ssCoreCalls.error(RPT_MSG_NO_SOURCE);
        return 0;
      }
      from = source.path;
    } else {
      from = templateName();
    }
    // Asked before anything is opened or created, so any answer but 1 leaves the existing target
    // as it was.
    if (fileExistsPlain(&target) && ssCoreCalls.ask(RPT_MSG_REPLACE, target.path) != 1) return 0;
  } else {
    ssCoreCalls.badCommand();
    return 0;
  }
  char fromPath[FILE_PATH_MAX];
  strCopyN(fromPath, from, sizeof fromPath - 1);
  FileRec file{};
  file.handle = -1;
  // Mode 1 keeps this file open for writing back; the other modes only read their source and close
  // it below.
  OptRec* list = optListLoad(fromPath, &file, 0, mode == 1 ? MODE_EDIT : MODE_READ);
  if (!list) return 0;
  bool created = false;
  if (mode != 1) {
    fileClose(&file);
    // From here on `file` stands for the target, with handle and flags cleared, so that nothing of
    // the source's opening carries over.
    file = target;
    file.handle = -1;
    file.flags = 0;
    if (!fileCreate(&file)) {
      ssCoreCalls.error(RPT_MSG_CREATE);
      optListFree(list, nullptr);
      return 0;
    }
    // The new file stays open while it is edited, as an existing one does:
    // the safe update rewrites only a file its caller holds, so that no
    // other copy of the program takes it in between.
    created = true;
  }
  bool saved = false;
  int result = 0;
  if (ssReportVersion(&list)) {
    // The same mode bits decide in ssReportLoadFile whether a converted definition may be written
    // back.
    if (!(file.mode & 0x8002)) {
      ssCoreCalls.error(RPT_MSG_READ_ONLY);
    } else {
      char stem[FILE_PATH_MAX], title[FILE_PATH_MAX + 80];
      fileGetStem(stem, &file);
      std::snprintf(title, sizeof title, msgText(RPT_MSG_TITLE), stem);
      if (OptRec* t = optFind(list, RK_TITLE)) optSetLabel(&t->opt_label, title);
      for (OptRec* r = list; r; r = r->opt_next) {
        if (isLineKey(r->opt_key)) r->opt_flags = static_cast<uint8_t>(r->opt_flags | 128);
        if (isBandKey(r->opt_key)) r->opt_flags = static_cast<uint8_t>(r->opt_flags | 66);
        if (r->opt_key == RK_PAPER) {
          r->opt_flags = static_cast<uint8_t>(r->opt_flags | 129);
          // An empty paper is filled in from the current worksheet's settings, so that the page
          // check before saving has a paper to work with.
          if ((!r->opt_text || !*r->opt_text) && ssCurSheet) {
            PaperRec p{};
            ssSheetPaper(ssCurSheet, &p);
            if (paperDispatch(4, &p, nullptr)) setText(r, superReplyText());
          }
        }
      }
      bandLabels(list);
      // The window's title is the list's first record: it shows the
      // definition's name while the list is edited.
      char* marker = list->opt_label;
      // The label put aside in `marker` is the one ssReportVersion recognises a definition by. It
      // must be back before the list is written, or the next load would take the file for an old
      // one and convert it again.
      list->opt_label = memStrDup(title);
      int16_t rect[4] = {2, 2, static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW] - 1),
                         static_cast<int16_t>(ScreenLayout[LAY_COLUMNS] - 1)};
      superRepaint = 1;
      editList = list;
      for (;;) {
        optListEdit(list, rect, editFieldHook, editKeyHook, 0);
        if (keyCurrent == KEY_ESCAPE) break;
        // After a failed check the editor opens again on the same list, with everything typed so
        // far still in it.
        if (!ssReportPageCheck(list)) continue;
        memFree(&list->opt_label);
        list->opt_label = marker;
        // Null now means that the label is back in the list, so the clean-up after the loop leaves
        // it alone.
        marker = nullptr;
        saved = optListWrite(list, &file) != 0;
        break;
      }
      editList = nullptr;
      if (marker) {
        memFree(&list->opt_label);
        list->opt_label = marker;
      }
      result = saved ? 1 : 0;
      superRepaint = 1;
    }
  }
  optListFree(list, &file);
  fileClose(&file);
  // Covers Escape, a failed conversion and a failed write alike; the file is closed just before,
  // as it was held open during editing.
  if (created && !saved) fileDelete(&target);
  return result;
}
