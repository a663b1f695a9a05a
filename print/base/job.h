// The print job operations every module calls: open and close a job, open a
// plain-text job, print text with simple line and page handling, and the paper
// geometry of the job (the current paper in dots). They talk to the printer
// only through the hook in slot 9; a negative result ends the job.
#pragma once
#include <cstdint>

#include "supervisor/tables/paper.h"

struct PrFont;

// The default text font of plain-text jobs.
enum : int { PR_TEXT_FONT_SIZE = 120, PR_TEXT_FONT_FLAGS = 289 };
enum : int { PR_MSG_OTHER_PAPER = 35606 };  // the printer lacks the size asked: the paper it prints on

// The text page state.
extern int prTextX, prTextY;
extern uint16_t prTextCharWidth, prTextLineHeight, prTextLinesPerPage;
extern int16_t prTextColumns;
extern int prTextLastChar;

// The job's current paper (margins and limits in dots after prSetPaper).
extern PaperRec prCurPaper;
// While set, sizes of code 128 or more keep their portrait dimensions in landscape.
extern int16_t paperNoTurnHigh;

// Opens a job: the open request with dest, then the default text font into
// slot 0. 0 (or the open's positive result); -1 on failure, with message 34917
// when there is no printer.
int prJobOpen(const char* dest);
// The close request, then the port is told printing has ended.
void prJobClose();
// Opens a job for plain text: the preference paper in portrait and the first
// page; -1 on any failure.
int prJobOpenText(const char* dest);
// Request 1 with the preference paper in the given orientation; when the
// printer has not its size, message 35606 names the paper it prints on.
int prTextPaper(int orient);
// The text page state for the default font on the preference paper.
void prTextMetrics();
// The text position at the top left of the printable area (a font moves the
// first baseline four thirds of its size down).
void prTextHome(const PrFont* font);
// Prints a text: CR, LF and their pairs end lines, form feed ends the page,
// tabs go to the next tab stop, a character past the right limit goes on at
// the left margin of the next line (a tab's blanks stop at the limit).
// ":FONT:" and ":MOVE:" at the start are commands. 1 to go on; 0 when the job
// failed or was cancelled.
int prTextOut(const char* text);
// One character through prTextOut (0 prints nothing).
int prCharOut(int ch);
// The default text font: 12 points, the built-in family, normal, slot 0.
void prTextFont(PrFont* font);
// The same completed by matching at depth 8 (release it with prFontRelease).
void prTextFontMatched(PrFont* font);
// Sends the current bin's select text, the paper's (landscape) select text
// when the bin asks for it, and the bin's after text: the last send's result;
// value when no bin is current.
int prBinSelect(int value);

// Paper geometry.
// Fills the record's dots (and a table size's inches) for the loaded printer:
// 0; 9 a table size the printer lacks; -5 an unknown size; -102 no printer;
// -104 a custom size the printer does not take.
int prPaperToDots(PaperRec* paper);
// Makes the paper the job's current one: 0; -1 the printer lacks the size;
// -2 the bin; -3 the bin does not feed the size; -4 a bad orientation; -5 a
// custom size the printer does not take.
int prSetPaper(PaperRec* paper);
// The dots of every paper entry of the loaded description.
void prPaperDots();

// Applies a paper choice to the job (the two default bins made real), taking
// the printer's default size or bin for what it refuses: 0 taken as asked, 4
// a default replaced part of it, -5 the printer took none.
int paperSetForJob(PaperRec* paper);

// Forgets the text page state, the current paper and the flags (tests).
void prJobReset();
