// What the end-to-end graph runs share: a picture against its reviewed file,
// and the ink LibreOffice finds in metafiles the program wrote.
#pragma once
#include <string>
#include <vector>

#include "run_support.h"

// The PNG at path equals the reviewed picture golden (tests/e2e/data).
void e2eSamePicture(const std::string& path, const char* golden);
// Dark pixels of each metafile of a folder rendered by LibreOffice (one run
// for all) and pdftoppm; -1 for one whose conversion failed.
std::vector<long> e2eMetafileInk(const E2eDir& dir, const std::vector<std::string>& cgms);
// Whether LibreOffice and pdftoppm are there to read metafiles.
bool e2eOutsideReaders();
