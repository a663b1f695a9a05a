// The tree writer of the resource builder, built into the database tests so
// that the designer's test lines compile against the installed tree sources
// (the builder itself is a build-machine program, not a library).
#include "tools/resbuild/treebuild.cpp"
