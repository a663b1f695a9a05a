// The tree writer of the resource builder, built into the word processor's
// tests so that the repeat key's command lines compile against the word
// tree made from its source.
#include "tools/resbuild/treebuild.cpp"
