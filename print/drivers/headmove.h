// Head moves of the character printers, of the form of a family's
// prMoveAcross and prMoveDown: absolute positions in dots, the head kept in
// prHeadCol and prHeadRow. They use the description's move commands when it
// has them; without, they move across with a carriage return and blanks (and
// empty graphics columns on a dot-matrix printer for the rest) and down with
// a carriage return and line feeds of a sixth of an inch.
#pragma once

#include "print/base/printer.h"

// 1 when moved (also when only part of the distance could be covered); 0 left
// of the margin, or a command that does not fit.
int daMoveAcross(int x);
// 1 when moved; 0 for an upward move or a command that does not fit.
int daMoveDown(int y);
// Builds a move command for the number (80 bytes at most) and sends it,
// again for the rest while the command's largest step leaves one: 1, or 0
// when a build does not fit (or, with emptyFails, gives no bytes).
int prSendMove(const PrCommand* c, long number, bool emptyFails);
// Selects the slot again (nothing for a negative slot) after a carriage
// return or line feed that made the printer forget its font: the current
// font is put back to slot 0's first, so that the change sends the select
// texts.
void prFontAgain(int slot);
// The end-graphics command: its prefix, then its suffix.
void prEndGraphics();
