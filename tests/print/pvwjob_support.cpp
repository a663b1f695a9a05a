// The print preview's test job (see pvwjob_support.h).
#include "pvwjob_support.h"

#include <cstring>

#include "graphics/cgi/cgidraw.h"
#include "graphics/cgm/cgm.h"
#include "print/base/fontid.h"
#include "print/base/job.h"
#include "print/base/printer.h"
#include "supervisor/tables/paper.h"

namespace {

// Builds a fixed print job, and the metafile chart it can carry, for tests to run against the real
// printer hook. pvwjobRequest ties a PvwJob to pvwjobProduce, which sends open, paper and font
// requests, then the pages through pvwjobPage, then close. Each request goes through pvwjobSend,
// so the answers collect in the job in order. The chart is written separately by pvwjobWriteChart,
// which must set pvwjobBars before pvwjobDrawChart reads it.
int pvwjobBars;

void pvwjobDrawChart() {
  const CgiOpTable& t = cgiLive;
  const ColourRec frame{0, 0, 0, 0, 0};
  t.cgiInteriorStyle(1);
  const int n = pvwjobBars;
  // The bar count must be at least 1 here because it divides. Twelve bars get a pitch of 500, so
  // the last one runs from 5700 to 6075, inside the extent's 6399.
  const int w = 6000 / n > 1 ? 6000 / n : 1;
  for (int i = 0; i < n; ++i) {
    const ColourRec c{0, 0, 0, 0, static_cast<uint16_t>(1 + i % 6)};
    t.cgiFillColour(&c);
    // A bar fills three quarters of its pitch, leaving a gap. The remainder keeps tops between 400
    // and 3799: bar 5 reaches 3285, and bar 6 wraps round to 462.
    CgiRect bar{200 + i * w, 200, 200 + i * w + w * 3 / 4, 400 + (i * 577) % 3400};
    t.cgiRectangle(&bar);
  }
  t.cgiLineColour(&frame);
  CgiPoint line[5] = {{200, 3800}, {2000, 2600}, {3500, 3300}, {5000, 1200}, {6200, 2000}};
  t.cgiPolyline(5, line);
}

// Sends one request and notes the answer.
int pvwjobSend(PvwJob* job, int request, void* record) {
  int r = prHook(request, record);
  job->results.push_back(r);
  // The answer is already fixed here, so a flag set by the watcher can only affect later requests.
  if (job->watch) job->watch(request, r);
  return r;
}

// prTextFont fills the record first; only slot, size and flags are then replaced. Sizes are in
// tenths of a point, so 120 is 12 points.
PrFont pvwjobFont(int slot, int size, int flags) {
  PrFont f;
  prTextFont(&f);
  f.pf_slot = static_cast<uint16_t>(slot);
  f.pf_size = static_cast<uint16_t>(size);
  f.pf_flags = static_cast<uint16_t>(flags);
  return f;
}

// The vector owns the record, header and terminated text in one block, so the caller must keep it
// in a variable until the request has been sent.
std::vector<unsigned char> pvwjobRun(int x, int y, int slot, const char* text) {
  std::vector<unsigned char> b(sizeof(PrTextRun) + std::strlen(text) + 1);
  auto* r = reinterpret_cast<PrTextRun*>(b.data());
  r->length = 0;
  r->x = static_cast<uint16_t>(x);
  r->y = static_cast<uint16_t>(y);
  r->slot = static_cast<uint16_t>(slot);
  std::memcpy(r->text, text, std::strlen(text) + 1);
  return b;
}

std::vector<unsigned char> pvwjobJust(int x, int y, int slot, int blank, int extra, const char* text) {
  std::vector<unsigned char> b(sizeof(PrJustRun) + std::strlen(text) + 1);
  auto* r = reinterpret_cast<PrJustRun*>(b.data());
  r->length = 0;
  r->x = static_cast<uint16_t>(x);
  r->y = static_cast<uint16_t>(y);
  r->slot = static_cast<uint16_t>(slot);
  r->blank = static_cast<uint16_t>(blank);
  r->reserved = 0;
  // Extra is stored signed, unlike the blank width, so a negative value survives the cast.
  r->extra = static_cast<int16_t>(extra);
  std::memcpy(r->text, text, std::strlen(text) + 1);
  return b;
}

std::vector<unsigned char> pvwjobPicture(int x, int y, int w, int h, const std::string& name) {
  std::vector<unsigned char> b(sizeof(PrPictureItem) + name.size() + 1);
  auto* p = reinterpret_cast<PrPictureItem*>(b.data());
  p->height = static_cast<uint16_t>(h);
  p->width = static_cast<uint16_t>(w);
  p->x = static_cast<uint16_t>(x);
  p->y = static_cast<uint16_t>(y);
  p->one = 1;
  p->rotation = 0;
  p->keepAspect = 0;
  std::memcpy(p->name, name.c_str(), name.size() + 1);
  return b;
}

// One page of the job; a negative answer stops it.
int pvwjobPage(PvwJob* job, int page) {
  int r = 0;
  // After a negative answer the remaining sends do nothing and r keeps that answer, so the page
  // can be listed without checks. Otherwise r ends as the answer to the page end.
  auto send = [&](int request, void* record) {
    if (r >= 0) r = pvwjobSend(job, request, record);
  };
  send(PRQ_BEGIN_PAGE, nullptr);
  if (job->denseLines) {
    char line[91];
    for (int i = 0; i < job->denseLines && r >= 0; ++i) {
      // Every eleventh character is a blank, giving words of ten letters, and each line starts one
      // letter further on: 'a', then 'b'.
      for (int c = 0; c < 90; ++c) line[c] = static_cast<char>(c % 11 == 10 ? ' ' : 'a' + (i + c) % 26);
      line[90] = 0;
      auto run = pvwjobRun(450, 500 + i * 100, 1 + i % 2, line);
      send(PRQ_TEXT_AT, run.data());
    }
    for (int i = 0; i < 100 && r >= 0; ++i) {
      // Rules and boxes give top, left, bottom, right. The first rule covers rows 480 to 482, the
      // last starts at row 6420.
      PrRule rule{static_cast<uint16_t>(480 + i * 60), 450, static_cast<uint16_t>(482 + i * 60), 4600, 0};
      send(PRQ_RULE, &rule);
    }
  } else if (page == 1) {
    auto title = pvwjobRun(600, 800, 2, "Preview test job");
    send(PRQ_TEXT_AT, title.data());
    auto plain = pvwjobRun(600, 1100, 1, "Plain text with an underline");
    send(PRQ_TEXT_AT, plain.data());
    auto just = pvwjobJust(600, 1300, 2, 60, 3, "A justified run of words");
    send(PRQ_TEXT_JUST, just.data());
    PrRule rule{1400, 600, 1412, 4400, 0};
    send(PRQ_RULE, &rule);
    PrBox box{1600, 600, 2200, 2400, 1, 2, 0};
    send(PRQ_BOX, &box);
  } else {
    auto text = pvwjobRun(600, 800, 1, "Page two");
    send(PRQ_TEXT_AT, text.data());
    PrBox box{1000, 600, 1600, 4400, 1, 1, 0};
    send(PRQ_BOX, &box);
  }
  if (job->psExtras && page == 1) {
    auto bold = pvwjobRun(600, 5300, 3, "Helvetica bold line");
    send(PRQ_TEXT_AT, bold.data());
    auto italic = pvwjobRun(600, 5500, 4, "Times italic line");
    send(PRQ_TEXT_AT, italic.data());
    auto plain = pvwjobRun(600, 5700, 5, "Courier plain line");
    send(PRQ_TEXT_AT, plain.data());
    auto accents = pvwjobRun(600, 5900, 3, pvwjobAccents);
    send(PRQ_TEXT_AT, accents.data());
    // Slot 6 gets a font only when strokeFace is set, so the text that uses it depends on the same
    // test.
    if (!job->strokeFace.empty()) {
      auto stroke = pvwjobRun(PVWJOB_STROKE_X, PVWJOB_STROKE_Y, 6, "Stroke");
      send(PRQ_TEXT_AT, stroke.data());
    }
    PrBox light{1600, 2600, 2200, 4400, 1, 1, 1};
    send(PRQ_BOX, &light);
    PrBox hatched{700, 2600, 1250, 4400, 1, 3, 0};
    send(PRQ_BOX, &hatched);
    // Fill 0 draws only the sides. The chart's usual place is columns 600 to 4200 and rows 2500 to
    // 4900, which leaves 50 dots all round.
    PrBox outline{2450, 550, 4950, 4250, 0, 0, 0};
    send(PRQ_BOX, &outline);
  }
  if (!job->chart.empty() && page == 1) {
    auto pic = pvwjobPicture(PVWJOB_CHART_X, job->denseLines ? 500 : PVWJOB_CHART_Y, PVWJOB_CHART_W, PVWJOB_CHART_H,
                             job->chart);
    send(PRQ_PICTURE, pic.data());
  }
  send(PRQ_END_PAGE, nullptr);
  return r;
}

}  // namespace

// The literal is split before the last "e" because a hex escape takes in every hex digit that
// follows it.
const char* const pvwjobAccents = "Caf\xe9 cr\xe8me \xe0 la gar\xe7on \xc6r\xf8 Stra\xdf" "e \x80 5";
const char* const pvwjobAccentsUtf8 = "Café crème à la garçon Ærø Straße € 5";

int pvwjobWriteChart(const std::string& path, int bars) {
  pvwjobBars = bars > 0 ? bars : 1;
  const CgiRect extent{0, 0, 6399, 3999};
  cgiLoadHandlers();
  metDriverInstall();
  MetBeginRec rec{extent.x0, extent.y0, extent.x1, extent.y1, 255, 255, 255, 1, 0, path.c_str()};
  int ok = 0;
  if (cgiLive.cgiDeviceOpen(&rec)) {
    if (cgiLive.cgiOpen()) {
      cgiLive.cgiBeginBody(0);
      CgiRect e = extent;
      cgiLive.cgiVdcExtent(&e, 0, 0);
      pvwjobDrawChart();
      cgiLive.cgiClose();
    }
    // The device is closed even when cgiOpen fails, and the close alone decides the result; a
    // device that did not open leaves 0.
    ok = cgiLive.cgiDeviceClose();
  }
  // This runs on failure too, so that no later drawing goes to the metafile device.
  cgiLive.cgiDeviceClose = nullptr;
  cgiLive.cgiDeviceOpen = nullptr;
  cgiLoadHandlers();
  gdCurrent = &gdIdle;
  return ok;
}

int pvwjobProduce(PvwRequest* req) {
  auto* job = static_cast<PvwJob*>(req->pvq_data);
  ++job->productions;
  int r = pvwjobSend(job, PRQ_OPEN, nullptr);
  if (r >= 0) {
    PaperRec paper{};
    paper.pp_custom = 1;
    paper.pp_size = PAPER_SIZE_CUSTOM;
    paper.pp_bin = paperPrinter.bin;  // the printer's own bin: the custom size stays
    // Landscape swaps the custom width and height, while the orientation stays portrait.
    paper.pp_width = job->landscape ? 11 : 8.5;
    paper.pp_height = job->landscape ? 8.5 : 11;
    paper.pp_orient = PAPER_PORTRAIT;
    prPaperToDots(&paper);
    r = pvwjobSend(job, PRQ_PAPER, &paper);
  }
  PrFont plain = pvwjobFont(1, 120, FI_NORMAL | FI_UPRIGHT | FI_WEIGHT_NORMAL | FI_UNDERLINE);
  PrFont bold = pvwjobFont(2, 180, FI_NORMAL | FI_UPRIGHT | FI_BOLD);
  if (r >= 0) r = pvwjobSend(job, PRQ_FONT, &plain);
  if (r >= 0) r = pvwjobSend(job, PRQ_FONT, &bold);
  if (job->psExtras) {
    PrFont faces[4] = {pvwjobFont(3, 120, FI_NORMAL | FI_UPRIGHT | FI_BOLD),
                       pvwjobFont(4, 140, FI_NORMAL | FI_ITALIC | FI_WEIGHT_NORMAL),
                       pvwjobFont(5, 100, FI_DEFAULT), pvwjobFont(6, 240, FI_DEFAULT)};
    const char* names[4] = {"Helvetica", "Times", "Courier", job->strokeFace.c_str()};
    for (int i = 0; i < 4 && r >= 0; ++i) {
      // Only strokeFace can be empty here; its slot is then left unset.
      if (!names[i][0]) continue;
      // Clearing the field first keeps a name cut to fit terminated, since strncpy adds no
      // terminator to a longer one.
      std::memset(faces[i].pf_name, 0, sizeof faces[i].pf_name);
      std::strncpy(faces[i].pf_name, names[i], sizeof faces[i].pf_name - 1);
      r = pvwjobSend(job, PRQ_FONT, &faces[i]);
    }
  }
  for (int page = 1; page <= job->pages && r >= 0; ++page) {
    // pvq_next compares this page with the page count, so it must be current before the page
    // prints.
    req->pvq_page = page;
    r = pvwjobPage(job, page);
  }
  // The close is sent even after a failure. Its answer is recorded, but the caller gets the
  // earlier one.
  pvwjobSend(job, PRQ_CLOSE, nullptr);
  return r;
}

// The request holds only a pointer to the job, which must outlive it.
PvwRequest pvwjobRequest(PvwJob* job) {
  PvwRequest q{};
  q.pvq_produce = pvwjobProduce;
  q.pvq_label = [](PvwRequest*) { return "test job"; };
  // There is a next page while the page shown is not the last.
  q.pvq_next = [](PvwRequest* r) { return r->pvq_page < static_cast<PvwJob*>(r->pvq_data)->pages ? 1 : 0; };
  q.pvq_data = job;
  return q;
}
