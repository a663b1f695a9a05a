// The PostScript printer: the device's colour, path, hatch and capability
// output; font definitions, escapes and the document font list; the system
// printer's description; jobs through its page hook to a file and to a
// recording spooler, read back by Ghostscript (pages, words, the text
// object's dots, the chart's box).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../common/user_library.h"
#include "core/mem.h"
#include "core/msg.h"
#include "graphics/cgi/cgi.h"
#include "platform/colour.h"
#include "print/base/driver.h"
#include "print/drivers/postscript.h"
#include "print/base/dscread.h"
#include "print/base/fontmatch.h"
#include "print/drivers/graphic.h"
#include "print/printing.h"
#include "print/setup/hdwpref.h"
#include "print/base/job.h"
#include "print/base/output.h"
#include "print/base/psfaces.h"
#include "print/drivers/raster.h"
#include "../common/sans_standin.h"
#include "prrec_support.h"
#include "pvwjob_support.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/state.h"
#include "tests/common/need_tool.h"

namespace {

std::string psRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A shell command's standard output and its exit status.
std::string psShell(const std::string& command, int* status = nullptr) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  return out;
}

bool psHave(const char* tool) { return psShell(std::string("command -v ") + tool + " >/dev/null 2>&1; echo $?") == "0\n"; }

class PostScript : public PrintTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PrintTest::SetUp());
    ASSERT_EQ(paperNamesLoad(), 1);
    paperPrefFromHardware("Letter", 0, 0);
    savedGraphics = SysSettings[SET_GRAPHICS];
    dir = testing::TempDir() + "ps_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const char* path = std::getenv("PATH");
    oldPath = path ? path : "";
    // The jobs' temporary files in a folder of this test's own, apart from
    // the other print tests running beside it.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    hadRuntime = runtime != nullptr;
    oldRuntime = runtime ? runtime : "";
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    lib = std::make_unique<LibraryScope>();  // the prologue, the trailer, the stroke fonts
    ASSERT_TRUE(lib->ok());
  }
  void TearDown() override {
    lib.reset();
    SysSettings[SET_GRAPHICS] = savedGraphics;
    setenv("PATH", oldPath.c_str(), 1);
    if (hadRuntime) setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    hdwDevicesOverride = nullptr;
    hdwPrinterChoose("");
    std::filesystem::remove_all(dir);
    prAbortFlag = prStopFlag = 0;
    psFontSetsClear();
    PrintTest::TearDown();
  }
  // A colour printer: the pen table of kind 4 with pen i as (i * 10)% of
  // red, green and blue.
  void colourPrinter() {
    ASSERT_EQ(prnPlatformDesc(nullptr), 1);
    prDesc->pd_pens->pt_kind = 4;
    for (int i = 0; i < PR_PENS; ++i)
      for (int k = 1; k < 4; ++k) prDesc->pd_pens->pt_pens[i][k] = static_cast<uint16_t>(i * 10 % 101);
    prColourPrinter = 1;
  }
  // An "lp" that writes its arguments, one a line, keeps the file and exits
  // with status.
  void fakeSpooler(int status) {
    const std::string lp = dir + "/lp";
    std::ofstream(lp) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << dir << "/args\n"
                      << "for a; do last=$a; done\ncat \"$last\" > " << dir << "/job.ps\nexit " << status << "\n";
    chmod(lp.c_str(), 0755);
    setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
  }
  int16_t savedGraphics = 0;
  std::string dir, oldPath, oldRuntime;
  bool hadRuntime = false;
  std::unique_ptr<LibraryScope> lib;
};

// A font request for a slot.
PrFont psFontIn(int slot, const char* name, int size, int flags) {
  PrFont f{};
  std::strncpy(f.pf_name, name, sizeof f.pf_name - 1);
  f.pf_slot = static_cast<uint16_t>(slot);
  f.pf_size = static_cast<uint16_t>(size);
  f.pf_flags = static_cast<uint16_t>(flags);
  return f;
}

// ---- the device ---------------------------------------------------------------------------------

TEST_F(PostScript, ColoursAreWrittenOnceUntilTheClipChanges) {
  // Direct colour on a colour printer: percentages of 255, "1" for all.
  colourPrinter();
  SysSettings[SET_GRAPHICS] = GFX_DIRECT_METAFILE;
  psPictureState(100, 100, 0);
  int16_t caps[GD_COLOUR_CAPS];
  psDriver.gd_get_colour_caps(caps);
  EXPECT_EQ(caps[3], GD_MODEL_DIRECT);
  const GdPoint square[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  struct Case {
    int r, g, b;
    const char* line;
  } direct[] = {{255, 0, 128, "1 0.00 0.50 c\n"}, {13, 0, 0, "0.05 0.00 0.00 c\n"}};
  for (const Case& c : direct) {
    PrCapturePort port;
    psDriver.gd_set_fill_colour(c.r, c.g, c.b);
    psFillPolygon(4, square);
    EXPECT_EQ(port.bytes, std::string("n\n0 0 m\n10 0 l\n10 10 l\n0 10 l\n0 0 l\n") + c.line + "f\n");
  }
  {
    // The same colour again: not written; after a clip change: written again.
    PrCapturePort port;
    psFillPolygon(4, square);
    psDriver.gd_set_clip_rect(0, 0, 99, 99);
    psFillPolygon(4, square);
    const std::string path = "n\n0 0 m\n10 0 l\n10 10 l\n0 10 l\n0 0 l\n";
    EXPECT_EQ(port.bytes, path + "f\ngrestore\ngsave\n" + path + "0.05 0.00 0.00 c\nf\n");
  }
  {
    // Indexed colour: the pen table's percentages.
    SysSettings[SET_GRAPHICS] = 0;
    psDriver.gd_get_colour_caps(caps);
    EXPECT_EQ(caps[3], 0);
    PrCapturePort port;
    psDriver.gd_set_line_colour(5, 0, 0);
    psDriver.gd_line(1, 2, 3, 4);
    EXPECT_EQ(port.bytes, "0.50 0.50 0.50 c\n1 2 3 4 v\n");
  }
  // One colour: grey levels in sixteenths; lines always in the foreground;
  // a hatch's gaps in the background.
  ASSERT_EQ(prnPlatformDesc(nullptr), 1);
  psPictureState(100, 100, 0);
  psDriver.gd_get_colour_caps(caps);
  EXPECT_EQ(caps[1], 2);
  EXPECT_EQ(caps[2], 17);
  EXPECT_EQ(caps[7], 1);
  PrCapturePort port;
  psDriver.gd_set_line_colour(7, 0, 0);
  psDriver.gd_line(0, 0, 5, 5);
  psDriver.gd_line(5, 5, 9, 9);
  psDriver.gd_set_fill_style(3);
  psDriver.gd_set_fill_index(1);
  psFillPolygon(3, square);
  EXPECT_EQ(port.bytes, "0.000000 g\n0 0 5 5 v\n5 5 9 9 v\nn\n0 0 m\n10 0 l\n10 10 l\n0 0 l\n"
                        "1.000000 g\nb\n0.000000 g\n40.000000 0 0 0 h\n");
}

TEST_F(PostScript, PathsCloseTheirContoursAndHatchByIndexAndTurn) {
  ASSERT_EQ(prnPlatformDesc(nullptr), 1);
  psPictureState(100, 100, 0);
  {
    // Two contours, the first ending on its first point; a break after a
    // break and a trailing break write nothing.
    const GdPoint points[] = {{0, 0}, {5, 0}, {5, 5}, {0, 0}, {GD_BREAK, 0}, {GD_BREAK, 0},
                              {7, 7}, {9, 7}, {9, 9}, {GD_BREAK, 0}};
    PrCapturePort port;
    psFillPolygon(static_cast<int>(std::size(points)), points);
    EXPECT_EQ(port.bytes, "n\n0 0 m\n5 0 l\n5 5 l\n0 0 l\n7 7 m\n9 7 l\n9 9 l\n7 7 l\n0.000000 g\nf\n");
  }
  struct Hatch {
    int index, turns;
    const char* lines;
  } hatches[] = {
      {1, 0, "40.000000 0 0 0 h\n"},
      {1, 1, "40.000000 270 0 0 h\n"},
      {3, 0, "28.284271 225 0 0 h\n"},
      {3, 1, "28.284271 315 0 0 h\n"},
      {5, 1, "40.000000 0 0 0 h\n40.000000 270 0 0 h\n"},  // a cross stays a cross
      {-1, 0, "40.000000 0 0 0 d\n"},
      {-7, 0, "40.000000 270 0 0 h\n28.284271 225 0 0 h\n"},
      {-11, 0, ""},  // past the 16 styles: no lines
  };
  for (const Hatch& h : hatches) {
    SCOPED_TRACE(h.index);
    psPictureState(100, 100, h.turns);
    psDriver.gd_set_fill_style(3);
    psDriver.gd_set_transparency(1);
    psDriver.gd_set_fill_index(h.index);
    const GdPoint tri[3] = {{0, 0}, {4, 0}, {4, 4}};
    PrCapturePort port;
    psFillPolygon(3, tri);
    EXPECT_EQ(port.bytes, std::string("n\n0 0 m\n4 0 l\n4 4 l\n0 0 l\n0.000000 g\n") + h.lines);
  }
  // A clip turned on is a path of the stored rectangle.
  PrCapturePort port;
  psDriver.gd_set_clip_rect(1, 2, 30, 40);
  port.bytes.clear();
  psDriver.gd_set_clip_mode(1);
  EXPECT_EQ(port.bytes, "grestore\ngsave\nnewpath\n1 2 m\n30 2 l\n30 40 l\n1 40 l\nclosepath\nclip\n");
}

TEST_F(PostScript, TheDeviceDescribesItself) {
  ASSERT_EQ(prnPlatformDesc(nullptr), 1);
  psPictureState(600, 300, 0);
  int16_t caps[GD_CAPS];
  psDriver.gd_get_caps(caps);
  EXPECT_EQ(std::vector<int16_t>(caps, caps + GD_CAPS), (std::vector<int16_t>{2, 2, 1, -10, 6, 0}));
  int16_t d[GD_DESCRIPTION];
  psDriver.gd_get_description(d);
  EXPECT_EQ(std::vector<int16_t>(d, d + GD_DESCRIPTION), (std::vector<int16_t>{0, 1, 1, 0, 0, 0, 599, 299, 1270, 635, 0}));
  // The standard colours, entry i into entry i.
  ColourRec colours[16]{};
  ASSERT_EQ(psDriver.gd_get_colours(14, 2, colours), 1);
  EXPECT_EQ(colours[15].red, gioReferenceColours[15][0]);
  EXPECT_EQ(colours[15].spare, 1);
  EXPECT_EQ(colours[13].spare, 0);
  EXPECT_EQ(psDriver.gd_get_colours(15, 2, colours), 0);
}

// The band printer's object entry hands a PostScript printer's object to the
// PostScript band writer, even where the band printers would refuse graphics;
// every other family keeps the band printers' refusal.
TEST_F(PostScript, TheBandPrintersHandObjectsToThePostScriptWriter) {
  ASSERT_EQ(prnPlatformDesc(nullptr), 1);
  ASSERT_TRUE(prFamily & PR_FAM_POSTSCRIPT);
  const uint16_t savedFamily = prFamily;
  const int16_t savedOk = prGraphicsOk;
  auto object = [](PrGraphic* gr) {
    *gr = PrGraphic{};
    gr->gr_type = PR_GR_PICTURE;
    gr->gr_col = 5;
    gr->gr_row = 7;
    gr->gr_width = 12;
    gr->gr_height = gr->gr_band_rows = 2;
    gr->gr_band_last = 1;
    gr->gr_plane_size = 2;
    gr->gr_buf = static_cast<uint8_t*>(memAllocZero(4));
    static const uint8_t rows[] = {0xA5, 0x0F, 0x10, 0xFE};
    if (gr->gr_buf) std::memcpy(gr->gr_buf, rows, sizeof rows);
  };
  for (int16_t ok : {1, 0}) {
    prGraphicsOk = ok;
    PrGraphic gr;
    object(&gr);
    ASSERT_NE(gr.gr_buf, nullptr);
    PrCapturePort port;
    EXPECT_EQ(hpPrintGraphic(&gr), 0) << ok;
    EXPECT_EQ(port.bytes, "gsave /DS 2 string def\n"
                          "5 7 translate 16 2 scale\n"
                          "16 2 true [16 0 0 2 0 0] \n"
                          "{ currentfile DS readhexstring pop } imagemask\n"
                          "A50F\n10FE\n"
                          "grestore\n")
        << ok;
    EXPECT_EQ(gr.gr_pens, prDesc->pd_pens);
    memFree(&gr.gr_buf);
  }
  prFamily = PR_FAM_PCL;
  PrGraphic gr;
  object(&gr);
  EXPECT_EQ(hpPrintGraphic(&gr), PR_GR_NO_GRAPHICS);
  memFree(&gr.gr_buf);
  prFamily = savedFamily;
  prGraphicsOk = savedOk;
}

// ---- fonts and text -----------------------------------------------------------------------------

TEST_F(PostScript, TextIsEscapedAndFontsAreDefinedOncePerFile) {
  {
    PrCapturePort port;
    for (unsigned char c : std::string("(a)\\b")) psPutChar(c);
    psPutChar(200);
    psPutChar(233);
    EXPECT_EQ(port.bytes, "\\(a\\)\\\\b\\310\\351");
  }
  ASSERT_EQ(prnPlatformDesc(nullptr), 1);
  PrFont helvetica = psFontIn(3, "Helvetica", 120, FI_DEFAULT), symbol = psFontIn(4, "Symbol", 120, FI_DEFAULT),
         small = psFontIn(5, "Helvetica", 100, FI_DEFAULT);
  prSlotSetFont(&helvetica);
  prSlotSetFont(&symbol);
  prSlotSetFont(&small);
  ASSERT_NE(prDesc->pd_slots[3], nullptr);
  psFontSetsClear();
  prDesc->pd_state = PRS_PAGE;
  PrCapturePort port;
  psSelectFont(3);
  psSelectFont(3);  // the current font: nothing
  psSelectFont(4);
  psSelectFont(3);
  psSelectFont(5);
  EXPECT_EQ(port.bytes, "[100 0 0 -100 0 0] (QX15Helvetica) /f3 fnt_it\n"
                        "/f4 [100 0 0 -100 0 0] /Symbol ding_fnt\n"
                        "/f3 f_s\n"
                        "[83 0 0 -83 0 0] (QX15Helvetica) /f5 fnt_it\n");
  // A name a user typed in a description cannot break the syntax.
  static PrStrPair odd{cstrFromText("My Font)"), nullptr};
  PrFont* f = static_cast<PrFont*>(std::calloc(1, sizeof(PrFont)));
  *f = psFontIn(7, "odd", 120, FI_DEFAULT);
  f->pf_kind = 2;
  f->pf_seq = &odd;
  prDesc->pd_slots[7] = f;
  port.bytes.clear();
  psSelectFont(7);
  EXPECT_EQ(port.bytes, "[100 0 0 -100 0 0] (QX15My\\040Font\\051) /f7 fnt_it\n");
  // The font list names each device font once and releases every slot; a
  // cancelled job writes nothing and keeps its slots.
  for (int slot : {3, 4, 5, 7}) psFontListedSet(slot);
  prDesc->pd_state = PRS_ABORTED;
  port.bytes.clear();
  psDocumentFonts();
  EXPECT_EQ(port.bytes, "");
  EXPECT_NE(prDesc->pd_slots[3], nullptr);
  prDesc->pd_state = PRS_READY;
  psDocumentFonts();
  EXPECT_EQ(port.bytes, "%%DocumentFonts: Helvetica Symbol My#20Font#29\n");
  for (int i = 0; i < PR_SLOTS; ++i) EXPECT_EQ(prDesc->pd_slots[i], nullptr) << i;
  std::free(odd.ps_on);
}

TEST_F(PostScript, ThePlatformPrinterIsAPostScriptPrinter) {
  prPrintingInstall();
  prPrinterSetUp();
  PrInfo info{};
  ASSERT_EQ(prGetInfo(&info), 1);
  EXPECT_EQ(info.pi_hres, 600);
  EXPECT_EQ(info.pi_vres, 600);
  EXPECT_EQ(info.pi_hrule, 2);
  EXPECT_EQ(info.pi_vrule, 2);
  EXPECT_EQ(info.pi_bin, 8);
  EXPECT_EQ(info.pi_paper, 1);
  EXPECT_EQ(prDesc->pd_papers->pe_portrait.top, 150);
  EXPECT_EQ(prDesc->pd_papers->pe_portrait.left, 150);
  EXPECT_EQ(moduleHooks.printer, psPageHook);
  EXPECT_EQ(prFamily, PR_FAM_POSTSCRIPT);
  EXPECT_EQ(customPaperAllowed, 1);
  // Its device families: the built-in family and the base families (the
  // rest of the list are the installed font files' faces); the stand-in
  // proportional face is gone.
  {
    PrFont any = psFontIn(0, "Courier", 120, FI_DEFAULT);
    int count = 0;
    const char** names = static_cast<const char**>(prFontFind(&any, 0, &count));
    ASSERT_NE(names, nullptr);
    std::vector<std::string> got(names, names + count);
    std::free(names);
    std::vector<std::string> device;
    for (const std::string& n : got)
      if (n.rfind("Korve ", 0) != 0) device.push_back(n);
    EXPECT_EQ(device, (std::vector<std::string>{"\x01", "Courier", "Helvetica", "Symbol", "Times"}));
  }
  // The base faces: each face its own font, widths from its metrics. The
  // built-in family, and the stand-in face of the earlier tests, print in the
  // base face of their posture and weight.
  ASSERT_EQ(prTestSansInstall(), 1);
  struct Face {
    const char* name;
    int flags;
    const char* psName;
  } faces[] = {
      {"Helvetica", FI_NORMAL | FI_UPRIGHT | FI_BOLD, "Helvetica-Bold"},
      {"Times", FI_NORMAL | FI_ITALIC | FI_WEIGHT_NORMAL, "Times-Italic"},
      {"Courier", FI_NORMAL | FI_ITALIC | FI_BOLD | FI_UNDERLINE, "Courier-BoldOblique"},
      {"Symbol", FI_DEFAULT, "Symbol"},
      {"\x01", FI_ELITE | FI_UPRIGHT | FI_BOLD, "Courier-Bold"},
      {"Sans", FI_NORMAL | FI_ITALIC | FI_MEDIUM, "Helvetica-Oblique"},
  };
  for (const Face& face : faces) {
    SCOPED_TRACE(face.psName);
    PrFont r = psFontIn(0, face.name, 100, face.flags);
    int count = 0;
    ASSERT_NE(prFontFind(&r, 7, &count), nullptr);
    EXPECT_EQ(prFontChanged, 0);
    EXPECT_EQ(r.pf_kind, 2);
    const auto* pair = static_cast<const PrStrPair*>(r.pf_seq);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cstrBytes(pair->ps_on)), cstrLen(pair->ps_on)), face.psName);
    for (const PsBaseFace& b : psBaseFaces) {
      if (std::strcmp(b.bf_family, face.name) == 0 && std::strcmp(b.bf_psname, face.psName) == 0) {
        EXPECT_EQ(r.pf_widths['W'], (b.bf_widths['W'] * 100 * 600 + 360000) / 720000);
      }
    }
    prFontRelease(&r);
  }
  // A paper whose bin the printer lacks takes the printer's bin and says so.
  const std::string out = dir + "/bin.ps";
  ASSERT_EQ(prJobOpen(out.c_str()), 0);
  PaperRec paper{};
  paper.pp_size = 1;
  paper.pp_bin = 3;
  paper.pp_orient = PAPER_PORTRAIT;
  ASSERT_EQ(prPaperToDots(&paper), 0);
  EXPECT_EQ(prHook(PRQ_PAPER, &paper), 4);
  EXPECT_EQ(paper.pp_bin, 8);
  prJobClose();
  EXPECT_NE(psRead(out).find("%%EOF"), std::string::npos);
}

// ---- jobs ---------------------------------------------------------------------------------------

// A one-page job through slot 9: a line of text, a rule, then its close.
int psSmallJob(const char* dest) {
  int r = prJobOpen(dest);
  if (r < 0) return r;
  PaperRec paper{};
  paper.pp_size = 1;
  paper.pp_bin = PAPER_PRINTER_DEFAULT;
  paper.pp_orient = PAPER_PORTRAIT;
  prPaperToDots(&paper);
  r = prHook(PRQ_PAPER, &paper);
  if (r >= 0) r = prHook(PRQ_BEGIN_PAGE, nullptr);
  PrRecordBuf run = prMakeTextRun(600, 700, 0, "spooled line");
  if (r >= 0) r = prHook(PRQ_TEXT_AT, run.bytes.data());
  PrRule rule{800, 600, 811, 3000, 0};
  if (r >= 0) r = prHook(PRQ_RULE, &rule);
  if (r >= 0) r = prHook(PRQ_END_PAGE, nullptr);
  prJobClose();
  return r;
}

TEST_F(PostScript, TheSpoolerGetsTheFileAsSeparateArguments) {
  fakeSpooler(0);
  hdwDevicesOverride = "CEPrint=windows,lp\nOffice; rm x=windows,lp\n";
  prPrintingInstall();
  prPrinterSetUp();
  struct Case {
    const char* device;
    std::vector<std::string> args;  // before the file
  } cases[] = {{"CEPrint", {"--"}}, {"Office; rm x", {"-d", "Office; rm x", "--"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    hdwPrinterChoose(c.device);
    std::filesystem::remove(dir + "/args");
    ASSERT_EQ(psSmallJob(nullptr), 0);
    std::vector<std::string> args;
    std::istringstream in(psRead(dir + "/args"));
    for (std::string line; std::getline(in, line);) args.push_back(line);
    ASSERT_EQ(args.size(), c.args.size() + 1);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1), c.args);
    EXPECT_EQ(access(args.back().c_str(), F_OK), -1) << "the job's file is removed";
    const std::string job = psRead(dir + "/job.ps");
    EXPECT_EQ(job.rfind("%!PS-Adobe-3.0\n", 0), 0u);
    EXPECT_NE(job.find("(spooled line) s\n"), std::string::npos);
    EXPECT_NE(job.find("%%DocumentFonts: Courier\n"), std::string::npos);
    EXPECT_EQ(std::filesystem::exists(dir + "/nothing"), false);
  }
  if (psHave("gs")) {
    int status = -1;
    const std::string err = psShell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + dir + "/job.ps 2>&1", &status);
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(err.find("Error"), std::string::npos) << err;
  }
  // A spooler that refuses the job: 35602 with its status.
  fakeSpooler(1);
  hdwPrinterChoose("CEPrint");
  msgErrorCount = 0;
  psSmallJob(nullptr);
  EXPECT_EQ(msgErrorCount, 1);
  char want[256], format[256];
  msgGetText(PR_MSG_SPOOLER, format, sizeof format);
  std::snprintf(want, sizeof want, format, 1);
  EXPECT_STREQ(msgLastText, want);
}

// A cancelled job leaves no file; the defined fonts start afresh each job.
TEST_F(PostScript, EachJobDefinesItsFontsAndACancelledJobLeavesNoFile) {
  prPrintingInstall();
  prPrinterSetUp();
  const std::string one = dir + "/one.ps", two = dir + "/two.ps";
  ASSERT_EQ(psSmallJob(one.c_str()), 0);
  ASSERT_EQ(psSmallJob(two.c_str()), 0);
  EXPECT_NE(psRead(two).find("(QX15Courier) /f0 fnt_it\n"), std::string::npos) << psRead(two);
  // Cancelled between pages: nothing delivered.
  const std::string three = dir + "/three.ps";
  ASSERT_EQ(prJobOpen(three.c_str()), 0);
  prAbortFlag = 1;
  EXPECT_EQ(prHook(PRQ_BEGIN_PAGE, nullptr), PR_CANCELLED);
  prJobClose();
  EXPECT_FALSE(std::filesystem::exists(three));
  EXPECT_EQ(prDesc->pd_state, PRS_IDLE);
}

// The picture frame's member: missing, or unreadable past a line, the
// picture is not printed (10), the message says why, and no member stays open.
TEST_F(PostScript, APictureWithoutItsFrameIsNotPrinted) {
  const std::string chart = dir + "/chart.cgm";
  ASSERT_EQ(pvwjobWriteChart(chart, 3), 1);
  ASSERT_EQ(prnPlatformDesc(nullptr), 1);
  struct Case {
    const char* what;
    std::vector<Member> members;
    const char* picture;
    int message;  // 0: none
  } cases[] = {
      {"no frame", {{"prologue.ps", 15, memberText("%!PS\n")}}, "chart.cgm", PR_MSG_NO_MEMBER},
      {"an overlong line", {{"graphic.ps", 15, memberText("save\n" + std::string(130, '%') + "\n")}}, "chart.cgm",
       PR_MSG_MEMBER_READ},
      {"no picture file", {{"graphic.ps", 15, memberText("save\n")}}, "none.cgm", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lib.reset();
    LibraryScope only(c.members);
    ASSERT_TRUE(only.ok());
    const char* installPath = sysInstallPath;
    sysInstallPath = "/nonexistent";  // the program's own library is out of reach
    ASSERT_EQ(resLibOpen(), 1);
    PrRecordBuf pic = prMakePicture(600, 600, 1200, 900, dir + "/" + c.picture);
    prCurRequest = PRQ_PICTURE;
    prCurRecord = pic.bytes.data();
    msgErrorCount = 0;
    PrCapturePort port;
    EXPECT_EQ(psDrawPicture(), PS_PICTURE_FAILED);
    EXPECT_EQ(port.bytes.find("restore"), std::string::npos) << port.bytes;
    if (c.message) {
      EXPECT_EQ(msgErrorCount, 1);
      char want[256], format[256];
      msgGetText(c.message, format, sizeof format);
      std::snprintf(want, sizeof want, format, "graphic.ps");
      EXPECT_STREQ(msgLastText, want);
    }
    EXPECT_EQ(gdCurrent, &gdIdle) << "the device before the picture is current again";
    sysInstallPath = installPath;
  }
}

// The preview's test job with the PostScript extras, through the system
// printer to a file, read back by Ghostscript and the PDF tools.
class PostScriptJob : public PostScript {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PostScript::SetUp());
    if (!psHave("gs")) KORVE_MISSING("Ghostscript is not installed (package ghostscript)");
    prPrintingInstall();
    prPrinterSetUp();
    ASSERT_EQ(moduleHooks.printer, psPageHook);
    for (const PrFontDesc* f = prDesc->pd_fonts; f; f = f->fd_next)
      if (f->fd_kind == 6 && strokeFace.empty()) strokeFace = f->fd_name;
    savedFill = prRaster.fillText;
  }
  void TearDown() override {
    prRaster.fillText = savedFill;
    PostScript::TearDown();
  }
  // Prints the job into the file: the hook's last answer.
  int print(PvwJob* job, const std::string& out) {
    hdwPrinterChoose("");
    hdwDevicesOverride = nullptr;
    hdwPrinterChoose(("CEPrint[" + out + "]").c_str());
    PvwRequest q = pvwjobRequest(job);
    return q.pvq_produce(&q);
  }
  std::string strokeFace;
  int (*savedFill)(PrGraphic*) = nullptr;
};

// The stroke text's band as it was drawn.
struct PsBand {
  int col = 0, row = 0, width = 0, rows = 0;
  std::vector<uint8_t> bits;
};
PsBand psStrokeBand;
int psFillAndKeep(PrGraphic* gr) {
  const int r = ::fillText(gr);
  if (r == 0 && gr->gr_buf && psStrokeBand.bits.empty()) {
    psStrokeBand.col = gr->gr_col;
    psStrokeBand.row = gr->gr_row;
    psStrokeBand.width = (gr->gr_width + 7) / 8 * 8;
    psStrokeBand.rows = gr->gr_band_rows;
    psStrokeBand.bits.assign(gr->gr_buf, gr->gr_buf + static_cast<size_t>(psStrokeBand.width / 8) * psStrokeBand.rows);
  }
  return r;
}

TEST_F(PostScriptJob, TheTestJobRendersWithItsWordsAndItsDots) {
  const std::string chart = dir + "/chart.cgm", out = dir + "/job.ps";
  ASSERT_EQ(pvwjobWriteChart(chart, 12), 1);
  ASSERT_FALSE(strokeFace.empty()) << "the library's stroke fonts";
  PvwJob job;
  job.chart = chart;
  job.psExtras = true;
  job.strokeFace = strokeFace;
  psStrokeBand = PsBand{};
  prRaster.fillText = psFillAndKeep;
  ASSERT_EQ(print(&job, out), 0);
  for (int r : job.results) EXPECT_GE(r, 0);
  ASSERT_FALSE(psStrokeBand.bits.empty()) << "the stroke text was drawn as dots";
  const std::string ps = psRead(out);
  EXPECT_NE(ps.find("%%DocumentFonts: Courier Courier-Bold Helvetica-Bold Times-Italic\n"), std::string::npos)
      << ps.substr(ps.size() > 300 ? ps.size() - 300 : 0);

  // Two pages, no error.
  int status = -1;
  std::string err = psShell("cd " + dir + " && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pngmono -r300 "
                            "-sOutputFile=page%d.png job.ps 2>&1", &status);
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(err.find("Error:"), std::string::npos) << err;
  EXPECT_TRUE(std::filesystem::exists(dir + "/page2.png"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/page3.png"));

  // The words come back, accents too.
  if (psHave("ps2pdf") && psHave("pdftotext")) {
    psShell("cd " + dir + " && ps2pdf job.ps job.pdf 2>&1", &status);
    ASSERT_EQ(status, 0);
    const std::string text = psShell("pdftotext -enc UTF-8 " + dir + "/job.pdf -");
    for (const char* words : {"Preview test job", "Helvetica bold line", "Times italic line", "Courier plain line",
                              "Page two", pvwjobAccentsUtf8})
      EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << text;
  }

  // At 600 dots an inch the text object's region is its band, dot for dot.
  if (psHave("compare")) {
    psShell("cd " + dir + " && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pngmono -r600 -dFirstPage=1 -dLastPage=1 "
            "-sOutputFile=full.png job.ps 2>&1", &status);
    ASSERT_EQ(status, 0);
    {
      std::ofstream pbm(dir + "/band.pbm", std::ios::binary);
      pbm << "P4\n" << psStrokeBand.width << " " << psStrokeBand.rows << "\n";
      pbm.write(reinterpret_cast<const char*>(psStrokeBand.bits.data()),
                static_cast<std::streamsize>(psStrokeBand.bits.size()));
    }
    const std::string crop = std::to_string(psStrokeBand.width) + "x" + std::to_string(psStrokeBand.rows) + "+" +
                             std::to_string(psStrokeBand.col) + "+" + std::to_string(psStrokeBand.row);
    const std::string ae = psShell("cd " + dir + " && convert full.png -crop " + crop +
                                   " +repage region.png && compare -metric AE region.png band.pbm null: 2>&1");
    EXPECT_EQ(ae, "0") << crop;
  }

  // A second job in the same run renders too.
  const std::string again = dir + "/again.ps";
  PvwJob second;
  second.pages = 1;
  ASSERT_EQ(print(&second, again), 0);
  err = psShell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + again + " 2>&1", &status);
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(err.find("Error:"), std::string::npos) << err;
}

// A compiled PostScript description prints through the same page hook (its
// fonts in the sizes the description gives them).
TEST_F(PostScriptJob, ThePostScriptDescriptionPrintsTheTestJob) {
  FileRec f;
  ASSERT_EQ(prDescOpen("ps.cpd", 8, &f), 1);
  ASSERT_EQ(prDescLoad(&f), 1) << msgLastError;
  EXPECT_EQ(moduleHooks.printer, psPageHook);
  EXPECT_EQ(prFamily, PR_FAM_POSTSCRIPT);
  const std::string chart = dir + "/chart.cgm", out = dir + "/desc.ps";
  ASSERT_EQ(pvwjobWriteChart(chart, 5), 1);
  PvwJob job;
  job.chart = chart;
  ASSERT_EQ(print(&job, out), 0);
  const std::string ps = psRead(out);
  EXPECT_NE(ps.find("300 300 false"), std::string::npos) << "the description's resolution";
  int status = -1;
  const std::string err = psShell("cd " + dir + " && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pngmono -r72 "
                                  "-sOutputFile=desc%d.png desc.ps 2>&1", &status);
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(err.find("Error"), std::string::npos) << err;
  EXPECT_TRUE(std::filesystem::exists(dir + "/desc2.png"));
}

// Upright and turned (270 degrees, keeping its proportions), the chart
// stays inside its box.
TEST_F(PostScriptJob, TheChartStaysInsideItsBox) {
  const std::string chart = dir + "/chart.cgm", out = dir + "/chart.ps";
  ASSERT_EQ(pvwjobWriteChart(chart, 7), 1);
  for (int rotation : {0, 270}) {
    SCOPED_TRACE(rotation);
    hdwPrinterChoose("");
    hdwPrinterChoose(("CEPrint[" + out + "]").c_str());
    ASSERT_EQ(prJobOpen(nullptr), 0);
    PaperRec paper{};
    paper.pp_size = 1;
    paper.pp_bin = PAPER_PRINTER_DEFAULT;
    paper.pp_orient = PAPER_PORTRAIT;
    prPaperToDots(&paper);
    ASSERT_EQ(prHook(PRQ_PAPER, &paper), 0);
    ASSERT_EQ(prHook(PRQ_BEGIN_PAGE, nullptr), 0);
    PrRecordBuf pic = prMakePicture(PVWJOB_CHART_X, PVWJOB_CHART_Y, PVWJOB_CHART_W, PVWJOB_CHART_H, chart);
    pic.as<PrPictureItem>()->rotation = static_cast<uint16_t>(rotation);
    pic.as<PrPictureItem>()->keepAspect = rotation ? 1 : 0;
    EXPECT_EQ(prHook(PRQ_PICTURE, pic.bytes.data()), 0);
    ASSERT_EQ(prHook(PRQ_END_PAGE, nullptr), 0);
    prJobClose();
    const std::string ps = psRead(out);
    EXPECT_NE(ps.find("save\n"), std::string::npos);
    EXPECT_NE(ps.find("% End of a merged graphic.\n"), std::string::npos);
    int status = -1;
    const std::string box = psShell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox " + out + " 2>&1", &status);
    ASSERT_EQ(status, 0) << box;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const size_t at = box.find("%%HiResBoundingBox:");
    ASSERT_NE(at, std::string::npos) << box;
    ASSERT_EQ(std::sscanf(box.c_str() + at, "%%%%HiResBoundingBox: %lf %lf %lf %lf", &x0, &y0, &x1, &y1), 4) << box;
    // The box in points: 600..4200 dots across, 2500..4900 down on 11 inches.
    const double x = PVWJOB_CHART_X, y = PVWJOB_CHART_Y, w = PVWJOB_CHART_W, h = PVWJOB_CHART_H;
    const double left = x * 72 / 600, right = (x + w) * 72 / 600;
    const double top = 792 - y * 72 / 600, bottom = 792 - (y + h) * 72 / 600;
    EXPECT_GE(x0, left - 0.5);
    EXPECT_LE(x1, right + 0.5);
    EXPECT_GE(y0, bottom - 0.5);
    EXPECT_LE(y1, top + 0.5);
    EXPECT_GT(y1 - y0, (top - bottom) / 2) << "the chart fills much of its box";
  }
}

// A landscape page is the portrait sheet turned: a rule along the top edge
// of the landscape page lies along the sheet's left edge, bottom to top.
TEST_F(PostScriptJob, ALandscapePageIsTheSheetTurned) {
  const std::string out = dir + "/land.ps";
  hdwPrinterChoose(("CEPrint[" + out + "]").c_str());
  ASSERT_EQ(prJobOpen(nullptr), 0);
  PaperRec paper{};
  paper.pp_size = 1;
  paper.pp_bin = PAPER_PRINTER_DEFAULT;
  paper.pp_orient = PAPER_LANDSCAPE;
  prPaperToDots(&paper);
  ASSERT_EQ(prHook(PRQ_PAPER, &paper), 0);
  EXPECT_EQ(prDesc->pd_orient, 4);
  ASSERT_EQ(prHook(PRQ_BEGIN_PAGE, nullptr), 0);
  PrRule rule{600, 600, 611, 5400, 0};  // 1 inch down, 1 to 9 inches across
  ASSERT_EQ(prHook(PRQ_RULE, &rule), 0);
  ASSERT_EQ(prHook(PRQ_END_PAGE, nullptr), 0);
  prJobClose();
  EXPECT_NE(psRead(out).find(" true 0 0 pg\n"), std::string::npos);
  int status = -1;
  const std::string box = psShell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox " + out + " 2>&1", &status);
  ASSERT_EQ(status, 0) << box;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  const size_t at = box.find("%%HiResBoundingBox:");
  ASSERT_NE(at, std::string::npos) << box;
  ASSERT_EQ(std::sscanf(box.c_str() + at, "%%%%HiResBoundingBox: %lf %lf %lf %lf", &x0, &y0, &x1, &y1), 4) << box;
  // On the sheet: 72 to 73.4 points across, 72 to 648 points up.
  EXPECT_NEAR(x0, 72, 1);
  EXPECT_NEAR(x1, 73.44, 1);
  EXPECT_NEAR(y0, 72, 1);
  EXPECT_NEAR(y1, 648, 1);
}

}  // namespace
