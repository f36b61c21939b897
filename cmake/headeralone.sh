#!/usr/bin/env bash
# Compiles one header on its own, as the first line of a file: whatever it uses, it must include
# itself (the build's precompiled header hides a missing one). Only a header changed since the build
# folder was made is compiled; one that was already there is taken as it is (see src/CMakeLists.txt).
# usage: headeralone.sh STAMP BASELINE HEADER COMPILER [ARGUMENT...]
set -euo pipefail
stamp=$1 baseline=$2 header=$3
shift 3
if [ "$baseline" -ot "$header" ]; then
  printf '#include "%s"\n' "$header" | "$@" -fsyntax-only -x c++ -
fi
mkdir -p "$(dirname "$stamp")"
touch "$stamp"
