// Print preview on the headless framebuffer: the session around the page
// producer (binding, flags, failures, restart), the keys of the end-of-page
// loop and while a page draws, the page objects of the preview driver, the
// preview fonts, and golden pictures of the fixed two-page test job.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../common/headless_screen.h"
#include "../common/png_shot.h"
#include "../common/shared_overlay.h"
#include "../common/xvfb.h"
#include "../common/scratch.h"
#include "core/file.h"
#include "core/msg.h"
#include "core/reslib.h"
#include "graphics/cgi/cgidraw.h"
#include "graphics/cgi/cgitext.h"
#include "platform/app.h"
#include "platform/cells.h"
#include "platform/later.h"
#include "platform/gd.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "print/base/driver.h"
#include "print/base/fontmatch.h"
#include "print/base/hook.h"
#include "print/base/job.h"
#include "print/preview/preview.h"
#include "print/base/printer.h"
#include "print/preview/pvwfont.h"
#include "prrec_support.h"
#include "pvwjob_support.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "widgets/fbtn.h"
#include "tests/common/need_tool.h"

namespace pvwtest {

// ---------------------------------------------------------------------------
// What the key loop sees: at every key read, the key, the framebuffer's hash,
// the view and the zoom.

struct Seen {
  int key;
  uint64_t frame;
  PvwRect V;
  int z;
};
std::vector<Seen> seen;
int (*eventSource)(int wait);
std::function<void(int key)> onKey;

uint64_t frameHash() {
  const uint32_t* px = nullptr;
  int w = 0, h = 0;
  hostFramebuffer(&px, &w, &h);
  uint64_t hash = 1469598103934665603ull;
  for (int i = 0; px && i < w * h; ++i) hash = (hash ^ px[i]) * 1099511628211ull;
  return hash;
}

// The keys the end-of-page loop gets, one at each waiting read; once they
// are used up it gets Escape (and the test fails), so no test waits forever.
std::vector<int> scripted;
size_t scriptedNext;
bool scriptOverrun;

int watchedSource(int wait) {
  if (wait && !keyEventsPending()) {
    if (scriptedNext < scripted.size()) {
      headlessTypeKey(scripted[scriptedNext++]);
    } else {
      scriptOverrun = true;
      headlessTypeKey(763);
    }
  }
  const int k = eventSource(wait);
  if (k != KEY_NONE && wait) {
    seen.push_back({k, frameHash(), pvw.V, pvw.z});
    if (onKey) onKey(k);
  }
  return k;
}

class Preview : public PrintTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, true));
    keyUpcallsReset();
    keyUp.nap = [](int) {};
    keyReset();
    eventSource = keySource;
    keySource = watchedSource;
    uiUpcallsReset();
    msgShowReset();
    bstackReset();
    btnWidgetReset();
    fbtnInstall();
    msgShowInstall();
    ASSERT_NO_FATAL_FAILURE(PrintTest::SetUp());
    sysInstallPath = KORVE_BUILD_ROOT;
    resLibOpen();  // the stroke fonts
    ASSERT_EQ(prnPlatformDesc(nullptr), 1);
    seen.clear();
    onKey = nullptr;
    scripted.clear();
    scriptedNext = 0;
    scriptOverrun = false;
    SysSettings[SET_GRAPHICS] = 0;
  }
  void TearDown() override {
    EXPECT_FALSE(scriptOverrun) << "the preview read more keys than the test gave";
    onKey = nullptr;
    pvwReset();
    while (cgiCurrent) cgiSessionClose();
    cgiLoadHandlers();
    gdCurrent = &gdIdle;
    resLibClose();
    PrintTest::TearDown();
    bstackReset();
    keyReset();
    keyUpcallsReset();
    uiUpcallsReset();
    msgShowReset();
    headlessScreenClose();
  }
  static void post(std::initializer_list<int> keys) {
    for (int k : keys) headlessTypeKey(k);
  }
  // The keys typed at each waiting read of the end-of-page loop, one after another.
  static void script(std::vector<int> keys) {
    scripted = std::move(keys);
    scriptedNext = 0;
  }
};

enum : int {
  K_UP = 328, K_PGDN = 337, K_PGUP = 329, K_HOME = 327, K_END = 335, K_F5 = 319, K_F7 = 321, K_F8 = 322,
  K_F9 = 323, K_ENTER = 749, K_ESC = 763,
};

// ---------------------------------------------------------------------------
// The session

struct During {
  uint16_t family = 0;
  int16_t active = 0;
  PrHookFn hook = nullptr;
  int moveDown = -1;
};
During during;

TEST_F(Preview, TheBindingIsThePreviewsOnlyWhileItRuns) {
  PrRecorder rec;
  PvwJob job;
  job.pages = 1;
  job.watch = [](int request, int) {
    if (request != PRQ_OPEN) return;
    during = During{prFamily, pvwActive, moduleHooks.printer, prMoveDown(300)};
  };
  PvwRequest q = pvwjobRequest(&job);
  script({K_ESC});
  const int r = pvwRun(&q);
  EXPECT_EQ(during.family, PR_FAM_PREVIEW);
  EXPECT_EQ(during.active, 1);
  EXPECT_EQ(during.hook, pvwPrinterHook);
  EXPECT_EQ(during.moveDown, 0);
  EXPECT_EQ(rec.moves, std::vector<std::string>{});  // the head moves of the preview do nothing
  // Afterwards: hook, both moves and family as before.
  EXPECT_EQ(pvwActive, 0);
  EXPECT_EQ(moduleHooks.printer, PrRecorder::hook);
  EXPECT_EQ(prFamily, 1 << PrRecorder::kIndex);
  prMoveDown(5);
  prMoveAcross(6);
  EXPECT_EQ(rec.moves, (std::vector<std::string>{"down 5", "across 6"}));
  // The producer's result is the preview's: it stopped at the page end with -1.
  EXPECT_EQ(r, -1);
  EXPECT_EQ(job.productions, 1);
  EXPECT_EQ(q.pvq_quit, 1);
  EXPECT_EQ(superRepaint, 1);
}

TEST_F(Preview, AFailedStartLeavesEverythingAsItWas) {
  PrRecorder rec;
  PvwJob job;
  PvwRequest q = pvwjobRequest(&job);
  struct Case {
    const char* what;
    bool removeEntry;
    int message;
  } cases[] = {{"no preview driver", true, PVW_MSG_NO_DRIVER}, {"no screen session", false, PVW_MSG_NO_SCREEN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prDriverTableReset();
    prDriverEnter(PrRecorder::kIndex, "prrec.pdv", PrRecorder::hook, nullptr, nullptr);
    rec.bind();
    if (c.removeEntry) prDriverRemove(PR_DRV_PREVIEW);
    else pvwScreenOpen = [] { return 0; };
    msgErrorCount = 0;
    const int level = sbLevel;
    EXPECT_EQ(pvwRun(&q), 0);
    EXPECT_EQ(job.productions, 0);
    EXPECT_STREQ(msgLastText, msgGetText(c.message, nullptr));
    EXPECT_EQ(moduleHooks.printer, PrRecorder::hook);
    EXPECT_EQ(prFamily, 1 << PrRecorder::kIndex);
    EXPECT_EQ(pvwActive, 0);
    EXPECT_EQ(sbLevel, level);
    pvwScreenOpen = pvwScreenOpenDefault;
  }
}

TEST_F(Preview, OptionsRestartTheProductionUnlessOnce) {
  PvwJob job;
  job.pages = 1;
  PvwRequest q = pvwjobRequest(&job);
  q.pvq_option = [](PvwRequest*) { return 1; };
  script({K_F5, K_ESC});
  EXPECT_EQ(pvwRun(&q), -1);
  EXPECT_EQ(job.productions, 2);

  PvwJob once;
  once.pages = 1;
  PvwRequest q1 = pvwjobRequest(&once);
  q1.pvq_option = [](PvwRequest*) { return 1; };
  q1.pvq_once = 1;
  seen.clear();
  script({K_F5});
  pvwRun(&q1);
  EXPECT_EQ(once.productions, 1);
  EXPECT_EQ(q1.pvq_restart, 1);
  // An option answering 0 changes nothing.
  PvwJob none;
  none.pages = 1;
  PvwRequest q2 = pvwjobRequest(&none);
  q2.pvq_option = [](PvwRequest*) { return 0; };
  seen.clear();
  script({K_F5, K_ESC});
  pvwRun(&q2);
  EXPECT_EQ(none.productions, 1);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].frame, seen[1].frame);
}

// ---------------------------------------------------------------------------
// The end-of-page loop

TEST_F(Preview, KeysAtTheirLimitsChangeAndDrawNothing) {
  PvwJob job;
  job.pages = 1;
  PvwRequest q = pvwjobRequest(&job);
  // At zoom 0 and the top: F7, F9, Home; then zoom 2 and down to the
  // bottom by view heights, PgDn and End there; then up to zoom 16 and F8 again.
  std::vector<int> keys = {K_F7, K_F9, K_HOME, K_F8, K_PGDN, K_PGDN, K_PGDN, K_END};
  for (int i = 0; i < 7; ++i) keys.push_back(K_F8);
  keys.push_back(K_F8);
  keys.push_back(K_ESC);
  script(keys);
  pvwRun(&q);
  ASSERT_EQ(seen.size(), keys.size());
  // seen[i] was taken when key i was read; the key's effect shows at read i + 1.
  struct Step {
    size_t at;
    bool changes;
  } steps[] = {{0, false}, {1, false}, {2, false}, {3, true},  {4, true},
               {5, false}, {6, false}, {7, false}, {14, true}, {15, false}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    EXPECT_EQ(seen[s.at].frame != seen[s.at + 1].frame, s.changes);
  }
  EXPECT_EQ(seen[4].z, 2);
  EXPECT_EQ(seen[5].V.y, seen[4].V.y - seen[4].V.height);  // down by the view height
  EXPECT_EQ(seen[6].V.y, 0);                               // then to the bottom, and no further
  EXPECT_EQ(seen[7].V.y, 0);
  EXPECT_EQ(seen[15].z, 16);
  EXPECT_EQ(seen[16].z, 16);
}

TEST_F(Preview, ZoomTwoShowsHalfThePage) {
  for (bool landscape : {false, true}) {
    SCOPED_TRACE(landscape ? "landscape" : "portrait");
    PvwJob job;
    job.pages = 1;
    job.landscape = landscape;
    PvwRequest q = pvwjobRequest(&job);
    seen.clear();
    script({K_F8, K_ESC});
    pvwRun(&q);
    ASSERT_EQ(seen.size(), 2u);
    const PvwRect V = seen[1].V;
    EXPECT_EQ(pvw.z, 2);
    if (!landscape) {
      ASSERT_LT(pvw.Pw, pvw.Ph);
      EXPECT_NEAR(V.height, pvw.Ph / 2, 1);
      EXPECT_EQ(V.y + V.height, pvw.Ph);  // the top edge kept
      // Centred across the area: equal room on both sides.
      const int areaDots = pvw.WDw * pvw.A.width / pvw.Ww;
      EXPECT_GT(pvw.R.x, 0);
      EXPECT_NEAR(pvw.R.x, areaDots - pvw.R.x - V.width, 1);
    } else {
      ASSERT_GE(pvw.Pw, pvw.Ph);
      EXPECT_EQ(V.width, pvw.Pw / 2);
      EXPECT_EQ(pvw.R.x, 0);
      EXPECT_NEAR(V.width * pvw.Ww / pvw.WDw, pvw.A.width, 1);  // the whole area's width
    }
  }
}

TEST_F(Preview, EnterTurnsThePageOnlyWithANextPage) {
  // Without a next-page callback Enter does nothing.
  PvwJob job;
  PvwRequest q = pvwjobRequest(&job);
  q.pvq_next = nullptr;
  script({K_ENTER, K_ESC});
  pvwRun(&q);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].frame, seen[1].frame);
  EXPECT_EQ(q.pvq_page, 1);
  // With one: Enter turns to page 2; on the last page it answers 0 and Enter ends.
  PvwJob two;
  PvwRequest q2 = pvwjobRequest(&two);
  seen.clear();
  script({K_ENTER, K_ENTER});
  EXPECT_EQ(pvwRun(&q2), -1);
  EXPECT_EQ(q2.pvq_page, 2);
  EXPECT_EQ(q2.pvq_quit, 1);
  EXPECT_EQ(seen.size(), 2u);
}

// ---------------------------------------------------------------------------
// Keys while a page is produced

TEST_F(Preview, EscapeWhileAPageDrawsEndsAtOnce) {
  PvwJob job;
  job.watch = [](int request, int) {
    static int texts;
    if (request == PRQ_BEGIN_PAGE) texts = 0;
    if (request == PRQ_TEXT_AT && ++texts == 1) headlessTypeKey(K_ESC);
  };
  PvwRequest q = pvwjobRequest(&job);
  EXPECT_EQ(pvwRun(&q), -1);
  // The request after the text got -1, and no page end was waited for.
  std::vector<int> r = job.results;
  ASSERT_GE(r.size(), 7u);
  EXPECT_EQ(r[5], 0);   // open, paper, two fonts, page, the text during which Escape came
  EXPECT_EQ(r[6], -1);  // the next request
  EXPECT_TRUE(seen.empty());
}

TEST_F(Preview, KeysWhileDrawingStayOrGo) {
  struct Case {
    int key;
    bool queued;  // still there for the end-of-page loop
    bool suppressed;
  } cases[] = {
      {'d', true, false}, {'x', false, false}, {K_PGDN, false, false},  // at the bottom of a whole page: dropped
      {K_F8, true, true},                                               // a zoom that can happen stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    static int key, after;
    static bool wasSuppressed;
    key = c.key;
    after = -1;
    PvwJob job;
    job.pages = 1;
    job.watch = [](int request, int) {
      static int texts;
      if (request == PRQ_BEGIN_PAGE) texts = 0;
      if (request != PRQ_TEXT_AT) return;
      ++texts;
      if (texts == 1) headlessTypeKey(key);
      if (texts == 2) {
        after = keyPeek();
        wasSuppressed = pvwDrawSuppressed();
        keyFlush();
        headlessTypeKey(K_ESC);
      }
    };
    PvwRequest q = pvwjobRequest(&job);
    seen.clear();
    pvwRun(&q);
    EXPECT_EQ(after == c.key, c.queued);
    EXPECT_EQ(wasSuppressed, c.suppressed);
  }
}

TEST_F(Preview, QuitFromOutsideEndsThePreview) {
  PvwJob job;
  job.watch = [](int request, int) {
    if (request == PRQ_BEGIN_PAGE) pvwQuit();
  };
  PvwRequest q = pvwjobRequest(&job);
  superRepaint = 0;
  EXPECT_EQ(pvwRun(&q), -1);
  EXPECT_EQ(q.pvq_quit, 1);
  EXPECT_TRUE(seen.empty());
  pvwQuit();  // no preview runs: nothing happens
  EXPECT_EQ(pvwAvailable(), 1);
}

// ---------------------------------------------------------------------------
// Page objects, through a producer that runs a test body on an open page

std::function<void()> pageBody;
int bodyProducer(PvwRequest*) {
  prHook(PRQ_OPEN, nullptr);
  PaperRec paper{};
  paper.pp_custom = 1;
  paper.pp_size = PAPER_SIZE_CUSTOM;
  paper.pp_bin = PAPER_PRINTER_DEFAULT;  // the printer's letter, with its margins
  paper.pp_width = 8.5;
  paper.pp_height = 11;
  paper.pp_orient = PAPER_PORTRAIT;
  prPaperToDots(&paper);
  prHook(PRQ_PAPER, &paper);
  PrFont f;
  prTextFont(&f);
  f.pf_slot = 1;
  prHook(PRQ_FONT, &f);
  prTextFont(&f);
  f.pf_slot = 0;
  prHook(PRQ_FONT, &f);
  prHook(PRQ_BEGIN_PAGE, nullptr);
  pageBody();
  prHook(PRQ_CLOSE, nullptr);
  return 0;
}

// Rectangles and texts as the drawing layer gets them.
struct Drawn {
  CgiRect rect;
  int interior;
  uint32_t fill;
};
std::vector<Drawn> rects;
struct DrawnText {
  int from, to;  // x before and after
  std::string bytes;
};
std::vector<DrawnText> texts;
int recordRectangle(const CgiRect* r) {
  rects.push_back({*r, cgiCurrent->cs_interior, cgiCurrent->cs_fill_colour});
  return cgiRectangle(r);
}
int recordText(CgiPoint* p, CgiPoint* e, int restricted, const uint8_t* s) {
  const int from = p->x;
  const int r = cgiText(p, e, restricted, s);
  texts.push_back({from, p->x, std::string(reinterpret_cast<const char*>(s + 1), s[0])});
  return r;
}
void recordDrawing() {
  rects.clear();
  texts.clear();
  cgiLive.cgiRectangle = recordRectangle;
  cgiLive.cgiText = recordText;
}

class PreviewObjects : public Preview {
 protected:
  void run(std::function<void()> body) {
    pageBody = std::move(body);
    PvwRequest q{};
    q.pvq_produce = bodyProducer;
    ASSERT_EQ(pvwRun(&q), 0);
  }
};

TEST_F(PreviewObjects, RunsAreCutAtTheMargins) {
  run([] {
    const PrFont* f = prSlotFont(1);
    ASSERT_NE(f, nullptr);
    auto w = [f](char c) { return f->pf_widths ? f->pf_widths[static_cast<uint8_t>(c)] : f->pf_cellwidth; };
    const int left = prCurPaper.pp_left;
    // Starts half a character and one character left of the margin: both lose exactly those two.
    const int x = left - w('a') - w('b') / 2;
    PrRecordBuf run = prMakeTextRun(static_cast<uint16_t>(x), 1000, 1, "abcdef");
    EXPECT_EQ(prHook(PRQ_TEXT_AT, run.bytes.data()), 0);
    ASSERT_NE(pvwObjTail, nullptr);
    const auto* t = static_cast<const PvwTextObj*>(pvwObjTail->data);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t->text + 1), t->text[0]), "cdef");
    EXPECT_EQ(t->x, x + w('a') + w('b'));  // the first kept character's place on the page
    // Wholly outside the limits: 3, nothing kept.
    PrRecordBuf far = prMakeTextRun(static_cast<uint16_t>(prCurPaper.pp_right), 1000, 1, "x");
    const PvwObject* tail = pvwObjTail;
    EXPECT_EQ(prHook(PRQ_TEXT_AT, far.bytes.data()), PR_OUTSIDE);
    EXPECT_EQ(pvwObjTail, tail);
    // A slot without a font of its own draws in slot 0's, recorded as slot 1.
    PrRecordBuf zero = prMakeTextRun(static_cast<uint16_t>(left + 100), 1200, 0, "zero");
    EXPECT_EQ(prHook(PRQ_TEXT_AT, zero.bytes.data()), 0);
    EXPECT_EQ(static_cast<const PvwTextObj*>(pvwObjTail->data)->slot, 1);
  });
}

TEST_F(PreviewObjects, JustifiedBlanksFollowTheCount) {
  run([] {
    recordDrawing();
    const int left = prCurPaper.pp_left;
    PrRecordBuf run = prMakeJustRun(static_cast<uint16_t>(left + 300), 1500, 1, 40, -2, "a b c d");
    EXPECT_EQ(prHook(PRQ_TEXT_JUST, run.bytes.data()), 0);
    ASSERT_EQ(texts.size(), 4u);
    // Each piece starts where the one before ended plus a blank: the first
    // two blanks one dot narrower, the third at the blank width.
    std::vector<int> blanks;
    for (size_t i = 1; i < texts.size(); ++i) blanks.push_back(texts[i].from - texts[i - 1].to);
    EXPECT_EQ(blanks, (std::vector<int>{39, 39, 40}));
    EXPECT_EQ(texts[0].bytes, "a");
    EXPECT_EQ(texts[3].bytes, "d");
  });
}

TEST_F(PreviewObjects, RulesBoxesAndVisibility) {
  run([] {
    const int left = prCurPaper.pp_left, top = prCurPaper.pp_top;
    // A rule given with y0 below y1 is the rule with the two exchanged.
    PrRule down{static_cast<uint16_t>(top + 400), static_cast<uint16_t>(left), static_cast<uint16_t>(top + 410),
                static_cast<uint16_t>(left + 900), 0};
    PrRule up{static_cast<uint16_t>(top + 410), static_cast<uint16_t>(left), static_cast<uint16_t>(top + 400),
              static_cast<uint16_t>(left + 900), 0};
    ASSERT_EQ(prHook(PRQ_RULE, &down), 0);
    const PvwObject* a = pvwObjTail;
    ASSERT_EQ(prHook(PRQ_RULE, &up), 0);
    const PvwObject* b = pvwObjTail;
    EXPECT_EQ(std::memcmp(&a->rect, &b->rect, sizeof(PvwRect)), 0);
    EXPECT_EQ(std::memcmp(a->data, b->data, sizeof(PvwRuleObj)), 0);
    EXPECT_LE(static_cast<const PvwRuleObj*>(a->data)->rule.y0, static_cast<const PvwRuleObj*>(a->data)->rule.y1);

    // Boxes: an unfilled one draws nothing; shade 2 is solid colour 8, shade 1 colour 7, others hatched.
    recordDrawing();
    struct Case {
      int32_t fill, shade;
      size_t drawn;
      int interior, colour;
    } cases[] = {{0, 2, 0, 0, 0}, {1, 2, 1, 1, 8}, {1, 1, 1, 1, 7}, {1, 5, 1, 3, 7}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.shade);
      rects.clear();
      const uint64_t before = frameHash();
      PrBox box{static_cast<uint16_t>(top + 600), static_cast<uint16_t>(left), static_cast<uint16_t>(top + 900),
                static_cast<uint16_t>(left + 900), c.fill, c.shade, 0};
      ASSERT_EQ(prHook(PRQ_BOX, &box), 0);
      ASSERT_EQ(rects.size(), c.drawn);
      if (c.drawn) {
        EXPECT_EQ(rects[0].interior, c.interior);
        EXPECT_EQ(rects[0].fill, cgiPackIndex(c.colour));
      } else {
        EXPECT_EQ(frameHash(), before);
      }
    }

    // Zoomed to the top of the page, a box at its foot is kept, not drawn,
    // and drawn once the view reaches it.
    pvwZoomBy(2);
    pvwRedraw();
    rects.clear();
    PrBox foot{static_cast<uint16_t>(pvw.Ph - 700), static_cast<uint16_t>(left),
               static_cast<uint16_t>(pvw.Ph - 600), static_cast<uint16_t>(left + 500), 1, 2, 0};
    ASSERT_EQ(prHook(PRQ_BOX, &foot), 0);
    EXPECT_TRUE(rects.empty());
    const PvwObject* kept = pvwObjTail;
    EXPECT_EQ(pvwIsVisible(&kept->rect), 0);
    pvwScrollBy(0, -pvw.Ph);
    rects.clear();
    EXPECT_EQ(pvwRedraw(), 0);
    bool found = false;
    for (const Drawn& d : rects) found = found || d.fill == cgiPackIndex(8);
    EXPECT_TRUE(found);
  });
}

TEST_F(PreviewObjects, AMissingPictureGivesTenAndThePageGoesOn) {
  run([] {
    PrRecordBuf pic = prMakePicture(static_cast<uint16_t>(prCurPaper.pp_left), static_cast<uint16_t>(prCurPaper.pp_top + 100),
                                    1000, 800, "/nonexistent/chart.cgm");
    EXPECT_EQ(prHook(PRQ_PICTURE, pic.bytes.data()), PVW_PICTURE_FAILED);
    PrRecordBuf run = prMakeTextRun(static_cast<uint16_t>(prCurPaper.pp_left + 10), 1500, 1, "after");
    EXPECT_EQ(prHook(PRQ_TEXT_AT, run.bytes.data()), 0);
  });
}

TEST_F(PreviewObjects, ViewStatesStayBounded) {
  run([] {
    auto depth = [] {
      int n = 0;
      for (CgiState* s = cgiCurrent; s; s = s->cs_prev) ++n;
      return n;
    };
    const int d = depth();
    for (int i = 0; i < 20; ++i) {
      pvwZoomBy(i % 2 ? -2 : 2);
      pvwRedraw();
    }
    EXPECT_EQ(depth(), d);
  });
}

// ---------------------------------------------------------------------------
// Preview fonts

class PreviewFonts : public PrintTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PrintTest::SetUp());
    ASSERT_EQ(prGenericDesc(), 1);  // 300 dots per inch
    cgiLoadHandlers();
    ASSERT_EQ(pvwFontsOpen(), 0);
  }
  void TearDown() override {
    pvwFontsRelease();
    cgiLoadHandlers();
    cgiFontTable(0, nullptr);
    PrintTest::TearDown();
  }
  static PrFont font(int slot, int size, int flags, int kind = 1, char* file = nullptr) {
    PrFont f{};
    f.pf_slot = static_cast<uint16_t>(slot);
    f.pf_size = static_cast<uint16_t>(size);
    f.pf_flags = static_cast<uint16_t>(flags);
    f.pf_kind = static_cast<uint16_t>(kind);
    f.pf_cellwidth = 30;
    f.pf_file = file;
    return f;
  }
};

TEST_F(PreviewFonts, SizesAndTableEntries) {
  char outline[] = "FONT5551.003";
  char longName[] = "FONT5551.003X";
  PrFont fonts[] = {
      font(1, 120, FI_NORMAL),
      font(2, 120, FI_CONDENSED | FI_BOLD),
      font(3, 100, FI_ITALIC, 6, outline),
      font(4, 100, 0, 6, longName),
  };
  for (const PrFont& f : fonts) ASSERT_EQ(pvwFontAdd(&f), 0);
  EXPECT_EQ(pvwFontHeight(1), 50);
  EXPECT_EQ(pvwFontHeight(2), 37);
  EXPECT_EQ(pvwFontFind(2)->width, 20);
  EXPECT_EQ(pvwFontHeight(9), 0);
  pvwFontTableBuild();
  EXPECT_EQ(pvwFontFind(1)->index, 1);
  EXPECT_EQ(pvwFontFind(2)->index, 2);  // bold without a file
  EXPECT_EQ(pvwFontFind(3)->index, 3);
  EXPECT_EQ(pvwFontFind(4)->index, 1);  // a name the table cannot hold draws in entry 1
  ASSERT_NE(cgiTextState.table, nullptr);
  EXPECT_EQ(cgiTextState.tableHighest, 3);
  EXPECT_STREQ(cgiTextState.table[1].name, pvwFontUpright);
  EXPECT_STREQ(cgiTextState.table[2].name, pvwFontBold);
  EXPECT_STREQ(cgiTextState.table[3].name, "FONT5552.003");
  EXPECT_EQ(cgiTextState.table[3].length, 12);
  // The same slot again takes the earlier record's place.
  PrFont again = font(1, 240, FI_NORMAL);
  ASSERT_EQ(pvwFontAdd(&again), 0);
  EXPECT_EQ(pvwFontCount, 4);
  EXPECT_EQ(pvwFontHeight(1), 100);
}

TEST_F(PreviewFonts, The129thFontIsRefused) {
  for (int i = 0; i < PVW_FONTS; ++i) {
    PrFont f = font(i + 1, 100, FI_NORMAL);
    ASSERT_EQ(pvwFontAdd(&f), 0);
  }
  PrFont extra = font(200, 100, FI_NORMAL);
  EXPECT_EQ(pvwFontAdd(&extra), PR_NO_MEMORY);
  EXPECT_EQ(pvwFontFind(200), nullptr);
  pvwFontsFree();
  EXPECT_EQ(pvwFontCount, 0);
  EXPECT_EQ(pvwFontAdd(&extra), 0);
}

std::vector<std::string> drawnTexts;
int keepText(CgiPoint*, CgiPoint*, int, const uint8_t* s) {
  drawnTexts.emplace_back(reinterpret_cast<const char*>(s + 1), s[0]);
  return 1;
}

TEST_F(PreviewFonts, DecorationsLeadTheText) {
  struct Case {
    int flags;
    std::string prefix;
  } cases[] = {
      {FI_NORMAL, ""},
      {FI_UNDERLINE, "\x1b\x16\x01"},
      {FI_DUNDERLINE, "\x1b\x16\x03"},
      {FI_STRIKE | FI_UNDERLINE, "\x1b\x16\x02"},  // struck through only
  };
  cgiLive.cgiText = keepText;
  int slot = 10;
  for (const Case& c : cases) {
    PrFont f = font(++slot, 120, c.flags);
    ASSERT_EQ(pvwFontAdd(&f), 0);
    drawnTexts.clear();
    const uint8_t text[] = {2, 'h', 'i', 0};
    CgiPoint p{0, 0};
    EXPECT_NE(pvwTextDraw(text, &p, slot), 0);
    ASSERT_EQ(drawnTexts.size(), 1u);
    EXPECT_EQ(drawnTexts[0], c.prefix + "hi");
  }
  // A slot without a record: nothing drawn, font 0 selected.
  drawnTexts.clear();
  const uint8_t text[] = {1, 'x', 0};
  CgiPoint p{0, 0};
  EXPECT_EQ(pvwTextDraw(text, &p, 99), 0);
  EXPECT_TRUE(drawnTexts.empty());
  EXPECT_EQ(pvwFontSelect(99), PR_EMPTY_SLOT);
}

// ---------------------------------------------------------------------------
// Golden pictures of the test job: page 1 at zoom 0 and 2, page 2 at zoom 0.
// KORVE_GOLDEN_WRITE=1 writes them beside the test's data instead (see
// data/make_preview_goldens.sh).

TEST_F(Preview, TheTestJobMatchesTheGoldens) {
  Scratch dir;
  PvwJob job;
  job.chart = dir / "chart.cgm";
  ASSERT_EQ(pvwjobWriteChart(job.chart, 12), 1);
  PvwRequest q = pvwjobRequest(&job);
  const bool write = std::getenv("KORVE_GOLDEN_WRITE") != nullptr;
  const std::string target = write ? std::string(KORVE_TEST_DATA) : dir.path.substr(0, dir.path.size() - 1);
  static std::vector<std::string> shots;
  shots = {target + "/preview_p1z0.png", target + "/preview_p1z2.png", "", target + "/preview_p2z0.png"};
  // The keys: F8 (zoom 2), F9 (whole page), Enter (page 2), Escape; each
  // picture is taken when the key after it is read.
  static size_t at;
  static std::vector<std::string> statusRows;
  at = 0;
  statusRows.clear();
  script({K_F8, K_F9, K_ENTER, K_ESC});
  onKey = [](int) {
    char row[256] = {};
    const int n = gioCellsRead(0, pvw.Nr - 1, row, sizeof row - 1);  // the window's last row
    statusRows.emplace_back(row, n > 0 ? static_cast<size_t>(n) : 0);
    if (at < shots.size() && !shots[at].empty()) {
      ASSERT_EQ(hostWritePng(shots[at].c_str()), 1);
    }
    ++at;
  };
  pvwRun(&q);
  ASSERT_EQ(at, 4u);
  // The status line: the label and the zoom, on the last row.
  EXPECT_NE(statusRows[0].find("test job"), std::string::npos) << statusRows[0];
  EXPECT_NE(statusRows[0].find(" 0"), std::string::npos) << statusRows[0];
  EXPECT_NE(statusRows[1].find(" 2"), std::string::npos) << statusRows[1];
  if (write) GTEST_SKIP() << "goldens written to " << target;
  for (const char* name : {"preview_p1z0.png", "preview_p1z2.png", "preview_p2z0.png"}) {
    SCOPED_TRACE(name);
    Shot got = readPng(dir / "" + name);
    Shot want = readPng(std::string(KORVE_TEST_DATA) + "/" + name);
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    EXPECT_TRUE(got.rgb == want.rgb);
  }
  // The pictures differ from each other: the zoom and the page change what shows.
  EXPECT_FALSE(readPng(dir / "preview_p1z0.png").rgb == readPng(dir / "preview_p1z2.png").rgb);
}

// ---------------------------------------------------------------------------
// A real window on Xvfb: the page of the test job shows as a white sheet in a
// black surround.

int pvwChildDisplay;
[[noreturn]] void pvwChildInWindow(int display) {
  setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
  setenv("KORVE_DISPLAY", "window", 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("KORVE_INPUT");
  unsetenv("KORVE_SCREEN");
  if (hostInit() != HOST_BACKEND_WINDOW) _exit(20);
  gioLaterReset();
  if (gioAppCreate(nullptr, 1, nullptr) != 1) _exit(21);
  gioRegisterClasses(nullptr);
  evQueueInit();
  scrInit();
  if (!testSharedOverlayOpen()) _exit(22);
  paperTableLoad(KORVE_BUILD_ROOT "/resource/kp_res.qrf");
  sysInstallPath = KORVE_BUILD_ROOT;
  resLibOpen();
  if (prnPlatformDesc(nullptr) != 1) _exit(23);
  pvwChildDisplay = display;
  // The page end's first key read shows the window and takes the screenshot.
  keySource = [](int) -> int { xvfbShowAndShoot(pvwChildDisplay); };
  PvwJob job;
  job.pages = 1;
  PvwRequest q = pvwjobRequest(&job);
  pvwRun(&q);
  _exit(24);
}

TEST(PreviewWindow, ThePageShowsInARealWindow) {
  if (!xvfbOnPath("Xvfb") || !xvfbOnPath("xwd")) KORVE_MISSING("Xvfb or xwd is not installed (packages xvfb, x11-apps)");
  std::vector<uint8_t> dump = xvfbShootChild(pvwChildInWindow);
  const long white = xwdCountColour(dump, 0xFFFFFF), black = xwdCountColour(dump, 0x000000);
  ASSERT_GE(white, 0) << "unexpected xwd form, " << dump.size() << " bytes";
  // The white sheet of the whole page and the black surround beside it.
  EXPECT_GT(white, 40000);
  EXPECT_GT(black, 40000);
}

}  // namespace pvwtest
