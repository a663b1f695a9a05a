// The pen plotter: plotter descriptions (text members of type 11, ".psc",
// whose command programs compile to byte code when read), the program machine
// that runs them, the plotter's drawing device and the plot of a metafile,
// played once per pen.
#pragma once
#include <cstdint>

#include "graphics/cgi/cgidraw.h"

enum : int {
  PLOT_MEMBER_TYPE = 11,
  PLOT_PENS_MAX = 16,
  PLOT_FNS = 11,
  PLOT_PROGRAM_MAX = 1024,  // compiled bytes of one program, end byte included
  PLOT_LINE_MAX = 512,      // the description's line buffer
  PLOT_CONTROL_MAX = 128,   // open entries of the compiler's control stack
  PLOT_STACK_MAX = 128,     // values of the machine's stack
  PLOT_STEPS_MAX = 10000000, // steps of one run: a program that loops for ever fails
  PLOT_VARS = 128,
  PLOT_COUNTERS = 32,
  PLOT_CALLS = 64,
  PLOT_DECIMALS_MAX = 11,   // digits after the point that D writes at most
  PLOT_NAME_MAX = 15,       // a directory entry's name as the member list holds it
  PLOT_TITLE_MAX = 255,

  PLOT_MSG_LINE = 35124,    // the description has an error in line %d
  PLOT_MSG_UNUSABLE = 35125,
  PLOT_MSG_PROGRAM = 35126, // a command program failed
  PLOT_MSG_MODEL = 35110,   // no block for the configured model
  PLOT_MSG_ONE_PEN = 34091, // put in pen %d
  PLOT_MSG_PENS = 34092,    // put in pens %d to %d
  PLOT_MSG_NO_PORT = 34917, // no port for the plotter
  PLOT_MSG_BUSY = 33781,

  PLOT_FLAG_AS_GIVEN = 0x1,   // draw segments in the given direction
  PLOT_FLAG_SELF_CHANGE = 0x2, // the plotter changes pens within one pass
};

// A compiled program: its bytes (ended by the byte 1) follow the record in
// one block; freed with memFree.
struct PlotProgram {
  uint16_t length;
  uint8_t* code;
};

struct PlotterDesc {
  uint16_t pld_flags;
  uint16_t pld_pens;
  int16_t pld_gflag;
  int16_t pld_noprompt;
  PlotProgram* pld_change;
  PlotProgram* pld_prog5;
  PlotProgram* pld_select[PLOT_PENS_MAX + 1];
  PlotProgram* pld_putaway[PLOT_PENS_MAX + 1];
  int16_t pld_model_ok;
  int16_t pld_xoff, pld_yoff;
  int16_t pld_xsize, pld_ysize;
  uint16_t pld_res1;  // vertical
  uint16_t pld_res2;  // horizontal
  uint16_t pld_scale;
  uint16_t pld_turns;
  PlotProgram* pld_init;
  PlotProgram* pld_end;
  PlotProgram* pld_prog16;
  PlotProgram* pld_move;
  PlotProgram* pld_draw;
  PlotProgram* pld_lift;
  PlotProgram* pld_fn[PLOT_FNS];
};
extern PlotterDesc* plotDesc;

struct PlotDirEntry {
  char* pde_title;  // the member's first line
  char* pde_name;   // the member's name without folder and extension, whole
  PlotDirEntry* pde_next;
};

// ---- descriptions
// Reads the description of prefPlotterName for prefPlotterModel into a new
// plotDesc: 1 when usable, else 0 after message 35124 (with the line), 35125
// or 35110. plotDesc may hold a record either way; plotDescFree frees it.
int plotDescRead();
// Reads the description from an open line source of the given text (tests
// and the fuzz target): the same as plotDescRead after the member opened.
int plotDescReadText(const char* text, int length);
void plotDescFree();
// Compiles the program text from the reader's current position up to the
// statement's ";" (or the member's end) into *slot: 1, or 0 when refused.
int plotScriptCompile(PlotProgram** slot);
// The directory of descriptions in the libraries: 1 when complete, 0 when a
// key or memory stopped it.
int plotDescDirectory(PlotDirEntry** holder);
void plotDirFree(PlotDirEntry** holder);
// Token primitives of the reader.
int plotLineNext();
const char* plotTokenNext();
int plotIntNext(int commaRule, int32_t* value);
int plotIntParse(int32_t* value);
int plotCommaSkip();

// ---- the program machine
// Runs a program with n parameters: 1 when it ended normally (or there is
// none, or the plot is stopped), 0 after message 35126 with the stop set.
int plotRun(const PlotProgram* program, int n, int32_t p1, int32_t p2);
// Clears the machine (stack, variables, counters, calls, capture, stop).
void plotMachineReset();
// The values on the machine's stack (kept from program to program within a
// plot), from the bottom.
int plotStackDepth();
int32_t plotStackAt(int i);
extern int16_t plotStopFlag;
extern int16_t plotPosLost;
// The plotter's byte output: while capture is on the byte is captured, else
// it goes to plotPutByte (the output port; tests may redirect it).
void plotOut(int byte);
extern void (*plotPutByte)(int byte);

// ---- the device and the plot
struct PlotState {
  int16_t pl_height, pl_width;
  uint16_t pl_res1, pl_res2;
  CgiPenPlotter pl_pens;      // pen, widths, fill attributes shared with the hatch fill
  int32_t pl_move_limit;
  int16_t pl_pen_x, pl_pen_y;
  int16_t pl_clip;
  int16_t pl_clip_x0, pl_clip_y0, pl_clip_x1, pl_clip_y1;
  int16_t pl_turns;
  int16_t pl_transparent;
  int16_t pl_aux_pen;
};
extern PlotState* plotState;
extern const GdDriver plotDriver;

// Plots the metafile; reports its own failures.
void plotPicture(const char* file);
// Pass state: the pass (pen), the pen wanted, the pen held.
extern int16_t plotPass, plotPenWanted, plotPenHeld, plotPenIsHeld;
int plotPenUse(int colour);
int plotPenSelect();
int plotPenPutAway();
void plotPenPrompt(int first, int last);
// The number of passes a plot makes for the preferences and description.
int plotPassCount();
// Device width of a pen of w hundredths of a millimetre.
int plotPenDeviceWidth(int hundredths);
// The device's line and reset slots (tests drive them directly).
int plotLine(int x0, int y0, int x1, int y1);
int plotReset();
int plotSetFillIndex(int index);
// Makes the plotter the current device with the hatch fill in slot 69.
void plotInstall();

// Bracket the pen plotter's output: the port control's job start and the
// chosen plotter's port opened (34917 and the job cancelled when it has no
// port); then the job end and the port closed. 1 when the port opened.
int prPlotStart();
int prPlotEnd();
