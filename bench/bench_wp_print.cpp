// Printing a long document to a PostScript file, the whole program against
// groff: the paragraphs of the pagination benchmark's text (bench_wpdoc.h)
// as a document of about 500 letter pages with one-inch margins, six lines
// an inch, a header with the page number and a footnote reference in every
// 50th paragraph, written untimed as a document file. Ours: the program runs
// headless, loads the file and prints it from the command words into a file
// through the system printer (PostScript). Theirs: `groff -Tps` on the same
// paragraphs with the same page set-up and header, filled lines with a break
// after each paragraph. Both are timed as whole processes, start-up
// included, in one run; both outputs are checked to hold PostScript pages
// and their page counts are reported side by side. The goal: at most
// groff's time. groff's side has no footnotes (its plain requests have none).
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
#include "core/file.h"
#include "wp/core/docfile.h"
#include "wp/core/prefs.h"
#include "wp/core/reformat.h"
#include "wp/output/paginate.h"

namespace {

double runTimed(const std::string& command) {
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = std::system(command.c_str());
  const auto t1 = std::chrono::steady_clock::now();
  if (rc != 0) return -1;
  return std::chrono::duration<double>(t1 - t0).count();
}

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

// The first paragraphs of the text, about 500 pages of them, as a document
// file: letter paper, one-inch margins, six lines an inch, a header line with
// the page number, widow and orphan control of 2 lines and a footnote of two
// lines in every 50th paragraph; paginated. 0 when it cannot be written.
size_t writeDocument(BenchText& t, const std::string& path) {
  const size_t lines = benchSize<size_t>(500 * 54, 100);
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
  f.paper.pp_width = 8.5;
  f.paper.pp_height = 11;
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
    const uint8_t ref[11] = {TK_MARK, 6, MK_NOTE, static_cast<uint8_t>((key + 1) & 0xFF), static_cast<uint8_t>((key + 1) >> 8),
                             0, 0, static_cast<uint8_t>((key + 1) & 0xFF), static_cast<uint8_t>((key + 1) >> 8), 6, TK_MARK};
    ++key;
    WpTextChunk* c = wpChunkNewFirst(l, 11);
    for (int i = 0; i < 11; ++i) c->ck_text[i] = ref[i];
    l->ln_flags |= LN_HAS_NOTE;
    auto* note = static_cast<WpNoteRec*>(wpAlloc(sizeof(WpNoteRec)));
    note->nr_key = static_cast<uint16_t>(key);
    note->nr_count = 2;
    note->nr_texts = static_cast<char*>(wpAlloc(40));
    std::snprintf(note->nr_texts, 40, "%s%c%s", "A note of the text", 0, "and its second line");
    note->nr_next = doc->dc_notes;
    doc->dc_notes = note;
  }
  wpCursorDocStart();
  wpPaginateAll(0);
  FileRec out{};
  int ok = fileBuildName(path.c_str(), FOLDER_AS_TYPED, nullptr, &out) && fileCreate(&out);
  if (ok) {
    ok = wpDocWrite(&out);
    fileClose(&out);
  }
  wpCtx.cx_doc = nullptr;
  wpDocFree(doc);
  return ok ? count : 0;
}

void BM_PrintDocumentBesideGroff(benchmark::State& state) {
  if (std::system("command -v groff >/dev/null 2>&1") != 0) {
    state.SkipWithError("needs groff (groff-base)");
    return;
  }
  char tmpl[] = "/tmp/korve-wpprint-XXXXXX";
  if (!mkdtemp(tmpl)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string dir = tmpl, root = KORVE_BUILD_ROOT, inst = dir + "/inst";
  if (std::system(("mkdir -p '" + inst + "/bin' && cp -r '" + root + "/resource' '" + root + "/zqsys' '" + root +
                   "/dicts' '" + inst + "/' && cp '" + root + "/bin/kleng.dll' '" + inst + "/bin/'")
                      .c_str()) != 0) {
    state.SkipWithError("the installation cannot be copied");
    return;
  }
  BenchText& t = benchText();
  const size_t count = writeDocument(t, dir + "/doc.doc");
  if (!count) {
    state.SkipWithError("the document cannot be written");
    return;
  }
  {
    // groff: letter paper, one-inch margins, the header half an inch into
    // the top margin, 12-point lines (six an inch), a break after every
    // paragraph.
    std::ofstream roff(dir + "/doc.roff", std::ios::binary);
    roff << ".pl 11i\n.po 1i\n.ll 6.5i\n.ps 10\n.vs 12p\n"
         << ".de hd\n'sp 0.5i\n.tl 'Page %'''\n'sp 0.5i-1v\n..\n.de fo\n'bp\n..\n.wh 0 hd\n.wh -1i fo\n";
    for (const std::vector<std::string>& p : t.paras) {
      for (const std::string& l : p) roff << l << "\n";
      roff << ".sp\n";
    }
  }
  std::ofstream(dir + "/korve.ini") << "[devices]\nCEPrint=windows," << dir << "/ours.ps\n";
  {
    std::ofstream keys(dir + "/keys.txt");
    keys << "{idle}\n{Esc}\n{idle}\nd\n{idle}\n";
    for (int i = 0; i < 11; ++i) keys << "{Space}\n";
    keys << "{Enter}\n{idle}\nd\n{idle}\n[]\n{Enter}\n{idle}\nf\n{idle}\n1\n{Enter}\n{idle}\n.\n{Enter}\n"
         << "{idle}\n.\n{Enter}\n{idle}\nf\n{idle}\n" << dir << "/ours.ps\n{Enter}\n{idle}\n{quit}\n";
  }
  const std::string ours = "cd '" + dir + "' && env -u DISPLAY KORVE='" + inst +
                           "' KORVE_DISPLAY=headless KORVE_INPUT='" + dir + "/keys.txt' HOME='" + dir + "' '" + root +
                           "/bin/korvelune' word -aload '\"" + dir + "/doc.doc\"' >/dev/null 2>&1";
  const std::string theirs = "groff -Tps '" + dir + "/doc.roff' > '" + dir + "/groff.ps' 2>/dev/null";
  double tOurs = 0, tTheirs = 0;
  for (auto _ : state) {
    std::remove((dir + "/ours.ps").c_str());
    tOurs = runTimed(ours);
    tTheirs = runTimed(theirs);
    if (tOurs < 0 || tTheirs < 0) {
      state.SkipWithError("a run failed");
      break;
    }
    state.SetIterationTime(tOurs);
  }
  const int pagesOurs = pagesOf(slurp(dir + "/ours.ps")), pagesTheirs = pagesOf(slurp(dir + "/groff.ps"));
  if (pagesOurs == 0 || pagesTheirs == 0) state.SkipWithError("a side wrote no pages");
  state.counters["paragraphs"] = static_cast<double>(count);
  state.counters["ours_pages"] = pagesOurs;
  state.counters["groff_pages"] = pagesTheirs;
  state.counters["ours_s"] = tOurs;
  state.counters["groff_s"] = tTheirs;
  state.counters["ratio"] = tTheirs > 0 ? tOurs / tTheirs : 0;
  std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_PrintDocumentBesideGroff)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
