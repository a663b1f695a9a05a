// What a query run hands on: the selection file of a query that only selects,
// and the summary of every run.
#pragma once
#include <cstdint>

enum : int {
  DBQ_BAD_DEST = 2317,       // the destination's name cannot be used
  DBQ_NAME_NUMBERS = 9999,   // numbered selection names go around 1 to 9999
  DBQ_SUM_TOTAL = 1101,      // "%ld" records looked at
  DBQ_SUM_SELECTED = 1102,   // "%ld" records selected
  DBQ_SUM_ACTIONS = 1103,    // "%ld" actions done
  DBQ_SUM_SELFILE = 1106,    // "%s" the selection's name
  DBQ_SUM_DATABASE = 1107,   // "%s" the result database's name
  DBQ_SUM_SELFILE0 = 1267,
  DBQ_SUM_DATABASE0 = 1268,
  DBQ_SUM_READ = 1273,       // "%ld" records read before the stop
  DBQ_SUM_ERROR = 1275,      // "%d" why a statistic has no value
  DBQ_SUM_TOTAL1 = 1276,
  DBQ_SUM_SELECTED1 = 1277,
  DBQ_SUM_ACTIONS1 = 1278,
  DBQ_SUM_READ1 = 1279,
  DBQ_SUM_TITLE = 1289,
  DBQ_SUM_FULL = 2363,       // the summary's room is full
  DBQ_SUM_ROOM = 6144,
};

// Selection output slots: the output start (the file, a numbered name in a
// run right after the definition), the action (one position) and the finish
// (the view ordered by the new selection). Each 1 on success.
int dbqSelStart();
int dbqSelAppend();
int dbqSelFinish();

// The summary of the last run (completed 1: went to its end). The text is
// left in dbqSummaryText ('~' between lines); shown when the display is on
// (through dbqSummaryViewer) and written to QResult.txt in the per-user
// temporary folder when the environment names "Temp" or "Tmp".
void dbqSummary(int completed);
extern char dbqSummaryText[DBQ_SUM_ROOM];
extern int (*dbqSummaryViewer)(const char* title, const char* text);
