// Head moves of the character printers, of the form of a family's
// prMoveAcross and prMoveDown: absolute positions in dots, the head kept in
// prHeadCol and prHeadRow. They use the description's move commands when it
// has them; without, they move across with a carriage return and blanks (and
// empty graphics columns on a dot-matrix printer for the rest) and down with
// a carriage return and line feeds of a sixth of an inch.
#pragma once

// 1 when moved (also when only part of the distance could be covered); 0 left
// of the margin, or a command that does not fit.
int daMoveAcross(int x);
// 1 when moved; 0 for an upward move or a command that does not fit.
int daMoveDown(int y);
// The end-graphics command: its prefix, then its suffix.
void prEndGraphics();
