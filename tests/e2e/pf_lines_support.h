// Procedures for the end-to-end tests: system-tree command lines compiled
// against the tree's source, in system mode, as the procedure compiler stores
// them (type-1 statements that carry their line as source text).
#pragma once
#include <string>
#include <vector>

#include "../common/pf_writer.h"

// The statements of the lines followed by a return, ready for pfBuildMain.
Bytes e2eSystemStatements(const std::vector<std::string>& lines);
