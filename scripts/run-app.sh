#!/usr/bin/env bash
# Sets up, builds and runs the app on its sample bundle. Ctrl-C ends it.
# Arguments are passed to the app (URLs to open).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build} scripts/build.sh -DBRIVANA_TESTS=OFF -DBRIVANA_BENCH=OFF
exec "${BUILD_DIR:-build}/Brivana.app/Brivana" "$@"
