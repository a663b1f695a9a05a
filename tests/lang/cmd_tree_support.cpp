// The tree writer of the resource builder, built into the language tests so
// that they compile command lines against trees made from source text (the
// builder itself is a build-machine program, not a library).
#include "tools/resbuild/treebuild.cpp"
