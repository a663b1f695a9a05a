#!/usr/bin/env bash
# Installs what is missing, builds the release configuration into build/ and
# starts the program with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
exec build/bin/korvelune "$@"
