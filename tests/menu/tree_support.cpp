// The tree writer of the resource builder, built into the menu tests so that
// the statements run on command lines compiled from the system tree's source.
#include "tools/resbuild/treebuild.cpp"
