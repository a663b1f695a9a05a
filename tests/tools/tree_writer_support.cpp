// The tree writer of the resource builder, built into the tool tests so
// that they check the stored trees it writes from source text (the
// builder itself is a build-machine program, not a library).
#include "tools/resbuild/treebuild.cpp"
