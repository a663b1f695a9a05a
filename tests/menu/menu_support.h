// Helpers of the menu tests: attribute reads and writes in one line (user
// mode and language 0 unless given; item -1 for a menu's own attributes),
// and the tree of the menu-file example.
#pragma once
#include <string>

#include "supervisor/menu/mnu.h"

// The value of an attribute; a failed read fails the test and gives -99999.
int attrNum(MnuMenu* m, int item, int id, int userMode = 0, int lang = 0);
// The text of an attribute ("" when unset).
std::string attrText(MnuMenu* m, int item, int id, int userMode = 0, int lang = 0);
void setNum(MnuMenu* m, int item, int id, int value, int userMode = 0, int lang = 0);
void setText(MnuMenu* m, int item, int id, const char* text, int userMode = 0, int lang = 0);
// The tree of the menu-file example: a command item "&Open" (key 315) and a
// submenu item "Tools" whose submenu holds a command item "Sort" (key 0).
MnuMenu* exampleTree();
