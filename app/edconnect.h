#pragma once
// Fills the text editor's and the calculator's upcalls that reach the
// language layer, and the main menu's editor and calculator commands.
void edConnectInstall();
