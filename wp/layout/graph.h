// Graphs in documents: CGM pictures that stand on a line of their own across
// the text width or at the left or right edge with the text of the following
// lines flowing beside them, the graph command (insert, remove, show) and the
// two hooks the reformatter runs around the re-flow of a paragraph beside a
// graph. What a reader must not get wrong: a line beside a graph keeps its
// 9-byte reference chunk first; the reference's second word counts half lines
// from the graph's first line (1), so its lines follow the line spacing.
#pragma once
#include <cstdint>

#include "wp/model/model.h"

// Command 65: the sub-command byte and its parameters from the command
// stream: 0 insert (file name, placement byte, side byte after placements 1
// and 2), 1 remove, 2 show (0 the graph at the cursor, 1 a file name);
// 3 and 4 are not available (error tone); any other value does nothing.
void wpGraphCmd();
// Inserts the graph of a CGM file at the cursor: factor 1 or 2 beside the
// text (left: at the left edge), 3 on a line of its own. 1 when placed.
int wpGraphInsert(const char* path, int factor, int left);
// Removes the graph at or next to the cursor (2099 when there is none).
void wpGraphRemove();
// Shows a CGM file through the picture viewer, the screen layout kept.
void wpGraphView(const char* path);
// The graph line at the cursor, or on the line above or below (for a graph
// beside text its first line); null when there is none.
WpLineNode* wpGraphAt();
// One more than the highest graph number of the document.
int wpGraphNewNum(const WpDocRec* doc);
// Unlinks and frees the graph record of that number; 0 when there is none.
int wpGraphDrop(int number, WpDocRec* doc);
// The graph number and line index of the reference chunk a line begins with
// (a graph line or a line beside a graph); 0 when it has none.
int wpGraphRef(const WpLineNode* line, int* number, int* index);

// The reformatter's hooks. Detach takes the reference chunks of line and the
// lines after it that run beside the same graph into a list of their own
// (their lines lose the graph bits and are flagged for reformatting); attach
// puts references first in the lines after line until the graph's height is
// covered, reusing what was detached; past those it makes one new reference
// (the reformat of that flagged line goes on from there).
void wpGraphDetach(WpLineNode* line);
void wpGraphAttach(WpLineNode* line);
// 1 while detached reference chunks wait to be attached again.
int wpGraphDetached();
// For a line beside a graph that the reformatter does not re-flow (an empty
// line): when the graph's next line does not follow it, its references are
// attached again from the line.
void wpGraphSettle(WpLineNode* line);
// The next line that a graph's references may use after line (made when
// needed), or null.
WpLineNode* wpGraphNextLine(WpLineNode* line);

enum {
  WP_MSG_GRAPH_NONE = 2099,      // no graph at the cursor
  WP_MSG_GRAPH_THERE = 2100,     // the cursor line is a graph line or beside one
  WP_MSG_GRAPH_TABLE = 2101,     // a graph beside text cannot go into a table
  WP_MSG_GRAPH_NAME = 2102,      // no file name and no last picture
  WP_MSG_GRAPH_NO_LINE = 2103,   // no line for the graph
  WP_MSG_GRAPH_SECTIONS = 2198,  // the graph stands between two section breaks
  WP_MSG_GRAPH_TALL = 2235,      // taller than a page: lines per page, lines needed
  WP_MSG_NO_VIEWER = 34837,      // this screen shows no pictures
  WP_GRAPH_REF_LEN = 9,          // F3 04 FD number index 04 F3
  WP_VIEW_INTERRUPTED = 42,      // the user stopped the picture: nothing to say
};
