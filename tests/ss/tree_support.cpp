// The tree writer of the resource builder, built into the worksheet tests so
// that the command lines of cell entry compile against the spreadsheet's
// command-word tree made from its source.
#include "tools/resbuild/treebuild.cpp"
