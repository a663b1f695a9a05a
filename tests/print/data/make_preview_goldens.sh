#!/bin/sh
# Makes the golden pictures of the print preview again: runs the golden test
# with KORVE_GOLDEN_WRITE=1, which writes preview_p1z0.png (page 1, whole
# page), preview_p1z2.png (page 1, zoom 2) and preview_p2z0.png (page 2) of
# the fixed two-page test job beside this script, as the headless framebuffer
# shows them. Look at them before the new goldens are committed.
# Usage: make_preview_goldens.sh BUILD_DIR
set -e
build=${1:?usage: make_preview_goldens.sh BUILD_DIR}
KORVE_GOLDEN_WRITE=1 KORVE_ROOT="$build" KORVE_DISPLAY=headless \
  "$build/tests/test_print" --gtest_filter=Preview.TheTestJobMatchesTheGoldens
here=$(cd "$(dirname "$0")" && pwd)
ls -l "$here"/preview_*.png
