// Printing a long document to a PostScript file against groff: the
// paragraphs of the pagination benchmark's text (bench_wpdoc.h), about 500
// letter pages with one-inch margins, six lines an inch, a header line with
// the page number and a two-line footnote in every 50th paragraph,
// paginated before the clock starts. Ours, in process: wpPrintDocument from
// the open document through the system printer's PostScript hook into a
// file (justified lines, the header, the notes at each page foot). Theirs,
// as a whole process: `groff -Tps` on the lines as the document has them,
// unfilled, with the same page set-up and header line (groff's plain
// requests carry no footnotes). Both run in one iteration; each output is
// checked to be PostScript with its pages counted. Goal: at most groff's
// time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_smoke.h"
#include "bench/bench_wpdoc.h"
#include "core/bytes.h"
#include "core/reslib.h"
#include "host/host.h"
#include "platform/app.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "print/base/job.h"
#include "print/base/printer.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/tables/paper.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "wp/output/paginate.h"
#include "wp/output/print.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int pagesOf(const std::string& ps) {
  int n = 0;
  for (size_t at = 0; (at = ps.find("\n%%Page: ", at)) != std::string::npos; ++at) ++n;
  return n;
}

// The printing side: a headless screen, the shared messages, the paper
// table, the installed library (the PostScript prologue) and the system
// printer's description. False when any of them is missing.
bool printerReady() {
  unsetenv("KORVE_INPUT");
  if (hostInitBackend(HOST_BACKEND_HEADLESS) != HOST_BACKEND_HEADLESS) return false;
  if (gioAppCreate(nullptr, 1, nullptr) != 1) return false;
  gioRegisterClasses(nullptr);
  evQueueInit();
  scrInit();
  static Overlay shared;
  if (ovOpen(&shared, KORVE_BUILD_ROOT "/zqsys/korve.qif") && ovLoad(&shared, 1)) ovSetShared(&shared);
  // The word processor's texts: the field letters of the header.
  static Overlay word;
  if (!ovOpen(&word, KORVE_BUILD_ROOT "/zqsys/kvword.qov") || !ovLoad(&word, 1)) return false;
  ovSetModule(&word);
  msgEnabled = 0;
  sysInstallPath = KORVE_BUILD_ROOT;
  if (resLibOpen() != 1) return false;
  if (paperTableLoad(KORVE_BUILD_ROOT "/resource/kp_res.qrf") != 1 || paperNamesLoad() != 1) return false;
  return prnPlatformDesc(nullptr) == 1;
}

// The first paragraphs of the text, about 500 pages, as the current
// document with its section, header and footnotes, paginated.
WpDocRec* printDoc(BenchText& t) {
  const size_t lines = benchSize<size_t>(500 * 53, 100);
  size_t n = 0, count = 0;
  while (count < t.paras.size() && n < lines) n += t.paras[count++].size() + 1;
  t.paras.resize(count);
  WpDocRec* doc = benchDoc(t, 0);
  WpFontSlot* slot = doc->dc_fonts[0];
  slot->fs_desc.fi_size = 120;
  slot->fs_desc.fi_flags = 289;
  slot->fs_desc.fi_name[0] = 1;
  wpAutoPaginate = 0;
  wpDocReformat(0, 0);
  WpPageFmt f{};
  f.linesPerPage = 53;
  f.pageHeight = 11 * 1440;
  f.pageWidth = 8 * 1440 + 720;
  f.topMargin = f.bottomMargin = f.leftMargin = f.rightMargin = 1440;
  f.lineDensity = 1;
  f.pageNumStyle = 1;
  f.paper.pp_bin = PAPER_PRINTER_DEFAULT;
  f.paper.pp_orient = PAPER_PORTRAIT;
  static char header[] = "Page %p";
  f.texts[0] = header;
  const int sect = wpPageFmtAdd(&f, doc);
  if (uint8_t* d = doc->dc_head->ln_text ? doc->dc_head->ln_text->ck_text + 3 : nullptr)
    memPutShort(d + PB_SECT_INDEX, static_cast<int16_t>(sect));
  doc->dc_keepLines = 2;
  doc->dc_pageWordA = 1;
  int paragraph = 0, key = 0;
  for (WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head; l = l->ln_next) {
    if (!(l->ln_flags & LN_PARA_FIRST) || !l->ln_text || l->ln_text->ck_len < 2) continue;
    if (paragraph++ % 50) continue;
    ++key;
    const uint8_t lo = static_cast<uint8_t>(key & 0xFF), hi = static_cast<uint8_t>(key >> 8);
    // The reference: its number, the note's lines, its key.
    const uint8_t ref[11] = {TK_MARK, 6, MK_NOTE, lo, hi, 2, 0, lo, hi, 6, TK_MARK};
    WpTextChunk* c = wpChunkNewFirst(l, 11);
    for (int i = 0; i < 11; ++i) c->ck_text[i] = ref[i];
    l->ln_flags |= LN_HAS_NOTE;
    auto* note = static_cast<WpNoteRec*>(wpAlloc(sizeof(WpNoteRec)));
    note->nr_key = static_cast<uint16_t>(key);
    note->nr_count = 2;
    note->nr_texts = static_cast<char*>(wpAlloc(48));
    std::snprintf(note->nr_texts, 48, "%s%c%s", "A note of the text,", 0, "and its second line");
    note->nr_next = doc->dc_notes;
    doc->dc_notes = note;
  }
  wpCursorDocStart();
  wpPaginateAll(0);
  wpCursorDocStart();
  return doc;
}

void BM_PrintDocumentBesideGroff(benchmark::State& state) {
  if (std::system("command -v groff >/dev/null 2>&1") != 0) {
    state.SkipWithError("needs groff (groff-base)");
    return;
  }
  if (!printerReady()) {
    state.SkipWithError("the printing side cannot be set up");
    return;
  }
  char tmpl[] = "/tmp/korve-wpprint-XXXXXX";
  if (!mkdtemp(tmpl)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string dir = tmpl, ours = dir + "/ours.ps", theirs = dir + "/groff.ps";
  BenchText& t = benchText();
  WpDocRec* doc = printDoc(t);
  {
    // groff: letter paper, one-inch margins, the header half an inch into
    // the top margin, 12-point lines (six an inch), the document's lines
    // unfilled (a line starting with a full stop escaped).
    std::ofstream roff(dir + "/doc.roff", std::ios::binary);
    roff << ".pl 11i\n.po 1i\n.ll 6.5i\n.ps 10\n.vs 12p\n"
         << ".de hd\n'sp 0.5i\n.tl 'Page %'''\n'sp 0.5i-1v\n..\n.de fo\n'bp\n..\n.wh 0 hd\n.wh -1i fo\n.nf\n";
    for (WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head; l = l->ln_next) {
      if (l->ln_kind & LK_PAGE_ANY) continue;
      std::string text = "\\&";
      for (const WpTextChunk* c = l->ln_text; c; c = c->ck_next)
        for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i)) {
          const uint8_t b = c->ck_text[i];
          if (b == TK_BLANK || b == TK_JUSTBLANK) text += ' ';
          else if (b == '\\') text += "\\e";
          else if (b && b < TK_FIRST) text += static_cast<char>(b);
        }
      roff << text << "\n";
    }
  }
  const std::string groff = "groff -Tps '" + dir + "/doc.roff' > '" + theirs + "' 2>/dev/null";
  double tOurs = 0, tTheirs = 0;
  int result = 0;
  for (auto _ : state) {
    std::remove(ours.c_str());
    wpPrintKind = 1;
    const auto t0 = std::chrono::steady_clock::now();
    result = wpPrintDocument(1, ours.c_str(), nullptr, nullptr);
    const auto t1 = std::chrono::steady_clock::now();
    tOurs = std::chrono::duration<double>(t1 - t0).count();
    const auto g0 = std::chrono::steady_clock::now();
    const int rc = std::system(groff.c_str());
    const auto g1 = std::chrono::steady_clock::now();
    tTheirs = std::chrono::duration<double>(g1 - g0).count();
    if (result != 0 || rc != 0) {
      state.SkipWithError("a side failed");
      break;
    }
    state.SetIterationTime(tOurs);
  }
  const std::string job = slurp(ours);
  const int pagesOurs = job.rfind("%!PS", 0) == 0 ? pagesOf(job) : 0;
  const int pagesTheirs = pagesOf(slurp(theirs));
  if (!pagesOurs || !pagesTheirs) state.SkipWithError("a side wrote no pages");
  state.counters["paragraphs"] = static_cast<double>(t.paras.size());
  state.counters["ours_pages"] = pagesOurs;
  state.counters["groff_pages"] = pagesTheirs;
  state.counters["ours_s"] = tOurs;
  state.counters["groff_s"] = tTheirs;
  state.counters["ratio"] = tTheirs > 0 ? tOurs / tTheirs : 0;
  wpCtx.cx_doc = nullptr;
  wpDocFree(doc);
  std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_PrintDocumentBesideGroff)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
