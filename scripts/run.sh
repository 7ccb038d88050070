#!/usr/bin/env bash
# Builds the programs and runs the main job.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

ensure_packages "$ROOT"/scripts/packages/build.txt
build_tree "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
