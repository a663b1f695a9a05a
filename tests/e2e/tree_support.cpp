// The tree writer of the resource builder, built into the end-to-end tests so
// that they compile procedures' command lines against the system tree's
// source, as the procedure compiler would (the builder itself is a build-
// machine program, not a library).
#include "tools/resbuild/treebuild.cpp"
