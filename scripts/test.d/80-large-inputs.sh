#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# quorril-cli on odd inputs: past 4 GiB, unreadable and unwritable paths as
# an ordinary user, SIGPIPE and SIGINT into pipes.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

if [ ! -d "$ROOT/cli" ]; then
    echo "skipped: no cli/ in this tree, so no quorril-cli to run"
    exit 0
fi
build_tree "$ROOT/build" -DCMAKE_BUILD_TYPE=Release
bash "$ROOT/tests/cli/large_inputs.sh" "$ROOT/build/cli/quorril-cli"
