// The print preview's test job and its set-up, shared by the preview tests,
// the golden pictures and the benchmark: the platform printer on a headless
// screen, a bar chart written as a metafile, and a fixed two-page job that a
// page producer prints through slot 9 (texts in two fonts with underline, a
// justified run, a rule, a shaded box, the chart).
#pragma once
#include <string>
#include <vector>

#include "supervisor/base/printcalls.h"

// Writes a bar chart of `bars` filled rectangles with a polyline over them
// (at least 1) as a metafile: 1, or 0 when it could not be written. The
// drawing layer's live table is put back to the defaults afterwards.
int pvwjobWriteChart(const std::string& path, int bars);

// What the job prints, and what it saw.
struct PvwJob {
  std::string chart;       // the chart's file ("" prints no picture)
  int pages = 2;
  bool landscape = false;  // paper 11 x 8.5 inches instead of 8.5 x 11
  int denseLines = 0;      // the benchmark's page: lines of 90 characters, 100 rules
  // The PostScript printer's job: page 1 also prints a line in each of three
  // base faces (bold, italic, plain) and one of code-page accents, a text in
  // this font-file face (kind 6, "" for none), a light shaded box one level
  // deeper, a hatched box and an outline round the chart.
  bool psExtras = false;
  std::string strokeFace;
  // Runs during the production, after each request: the request and the
  // hook's answer.
  void (*watch)(int request, int result) = nullptr;
  std::vector<int> results;  // the hook's answers in order
  int productions = 0;
};

// The page producer (pvq_data is the PvwJob): the job prints through slot 9
// and stops at the first negative answer; it answers the last answer of the
// page ends (0 when it printed every page).
int pvwjobProduce(PvwRequest* req);
// Where the job's extras go (page positions in dots at 600 dots per inch).
enum : int {
  PVWJOB_CHART_X = 600, PVWJOB_CHART_Y = 2500, PVWJOB_CHART_W = 3600, PVWJOB_CHART_H = 2400,
  PVWJOB_STROKE_X = 600, PVWJOB_STROKE_Y = 6300,
};
// The accent line (Windows-1252) of the extras and the same in UTF-8.
extern const char* const pvwjobAccents;
extern const char* const pvwjobAccentsUtf8;
// A request for the job with the label "test job".
PvwRequest pvwjobRequest(PvwJob* job);
