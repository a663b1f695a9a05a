// Loading and saving word-processor files against copying the same bytes:
// 10 MB of paragraphs of 40 to 220 dictionary words, written as ragged lines
// of 30 to 100 columns with a blank line between paragraphs (the text the
// re-flow benchmark is made of), is loaded as plain text, saved as a
// document, that document loaded, and saved again; `cp` copies the text and
// the document file in the same run as the floor (each timed as one child
// process, as the loads and saves are timed as whole calls; all are timed by
// the wall clock, since cp's work is not the benchmark's CPU time). Words as in
// bench_wpwalk.cpp, drawn from a fixed start (benchParagraphText). Nothing is
// reformatted: the load steps are timed up to the finished line list.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_smoke.h"
#include "bench/bench_text.h"
#include "core/file.h"
#include "wp/model/ctx.h"
#include "wp/files/docfile.h"
#include "wp/model/model.h"
#include "wp/model/prefs.h"

namespace {

const size_t kTarget = benchSize<size_t>(10u << 20, 20u << 10);  // bytes of text

struct BenchFiles {
  std::string text;  // the text file
  std::string doc;   // the same text saved as a document
  std::string out;   // where saves and copies go
  size_t textBytes = 0, docBytes = 0;
  WpPrefs prefs{};

  BenchFiles() {
    const std::string file = benchParagraphText(kTarget);
    textBytes = file.size();
    text = benchTempFile(file);
    doc = benchTempFile("");
    out = benchTempFile("");
    // The preferences a plain-text document starts from.
    static WpRulerRec* ruler = static_cast<WpRulerRec*>(std::calloc(1, wpRulerSize(1)));
    ruler->rl_count = 1;
    ruler->rl_stops[0] = {1, 1440};
    prefs.pf_ruler = ruler;
    prefs.pf_right = 10080;
    prefs.pf_pitch = 10;
    prefs.pf_spacing = 2;
    prefs.pf_align = 1;
    prefs.pf_firstSect = 1;
    wpCtxReset();
    wpCtx.cx_prefs = &prefs;
    WpDocRec* d = load(text);
    if (!d || !save(d, doc)) std::abort();
    drop(d);
    docBytes = fileBytes(doc);
  }
  ~BenchFiles() {
    std::remove(text.c_str());
    std::remove(doc.c_str());
    std::remove(out.c_str());
  }

  static size_t fileBytes(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  // A new document loaded from the file, or null.
  static WpDocRec* load(const std::string& path) {
    FileRec f{};
    if (!fileBuildName(path.c_str(), FOLDER_AS_TYPED, nullptr, &f) || !fileOpen(&f, FM_READ)) return nullptr;
    WpDocRec* d = wpDocNew(path.c_str());
    const int flags = d ? wpLoadFile(&f, d) : 0;
    fileClose(&f);
    if (!flags && d) {
      wpDocFree(d);
      return nullptr;
    }
    return d;
  }
  // The document written to the path as a document: 1, or 0 when it failed.
  static int save(WpDocRec* d, const std::string& path) {
    FileRec f{};
    if (!fileBuildName(path.c_str(), FOLDER_AS_TYPED, nullptr, &f) || !fileCreate(&f)) return 0;
    WpDocRec* keep = wpCtx.cx_doc;
    wpCtx.cx_doc = d;
    d->dc_kind = 0;
    const int ok = wpDocWrite(&f);
    wpCtx.cx_doc = keep;
    fileClose(&f);
    return ok;
  }
  static void drop(WpDocRec* d) {
    if (wpCtx.cx_doc == d) wpCtx.cx_doc = nullptr;
    wpDocFree(d);
  }
};

BenchFiles& files() {
  static BenchFiles f;
  return f;
}

void loadBench(benchmark::State& state, const std::string& path, size_t bytes) {
  for (auto _ : state) {
    WpDocRec* d = BenchFiles::load(path);
    if (!d) {
      state.SkipWithError("the load failed");
      return;
    }
    state.PauseTiming();
    BenchFiles::drop(d);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void saveBench(benchmark::State& state, const std::string& from) {
  BenchFiles& f = files();
  WpDocRec* d = BenchFiles::load(from);
  if (!d) {
    state.SkipWithError("the load failed");
    return;
  }
  for (auto _ : state)
    if (!BenchFiles::save(d, f.out)) {
      state.SkipWithError("the save failed");
      break;
    }
  BenchFiles::drop(d);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BenchFiles::fileBytes(f.out)));
}

void copyBench(benchmark::State& state, const std::string& path, size_t bytes) {
  const std::string cmd = "cp " + path + " " + files().out;
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("cp failed");
      break;
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_LoadText(benchmark::State& state) { loadBench(state, files().text, files().textBytes); }
void BM_SaveTextAsDocument(benchmark::State& state) { saveBench(state, files().text); }
void BM_LoadDocument(benchmark::State& state) { loadBench(state, files().doc, files().docBytes); }
void BM_SaveDocumentAgain(benchmark::State& state) { saveBench(state, files().doc); }
void BM_CpText(benchmark::State& state) { copyBench(state, files().text, files().textBytes); }
void BM_CpDocument(benchmark::State& state) { copyBench(state, files().doc, files().docBytes); }

BENCHMARK(BM_LoadText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveTextAsDocument)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadDocument)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveDocumentAgain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
