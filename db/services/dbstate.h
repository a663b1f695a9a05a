// The database module's globals that its views and commands share: the
// windows on the screen and the zoom, the field-pick label, the item
// formatter, the change counter and the default number format. The module's
// start (db/commands/dbsetup) and the parameters set them; everything below
// the commands only reads them, except the formatter that the views install.
#pragma once
#include <cstdint>

#include "db/storage/dbview.h"

extern int16_t dbWinCount;          // database windows on the screen (1..99)
extern DbViewWindow* dbZoomSave;    // the current window's rectangle while it is zoomed
extern char dbFieldPickLabel[40];   // label of the field-pick key (message 39)
// Formats a view item's value as display text in a width (0 its natural
// length); the views install their formatter with their operations.
extern char* (*dbItemFormatHook)(DbView* view, int item, int width);
// The module's change counter, raised on every value stored into a view.
extern uint16_t dbChangeCount;
extern char dbDefaultFormat[256];  // parameter 1: default display format of numbers
