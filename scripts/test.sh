#!/usr/bin/env bash
# Builds Kestrune and its tests (installing what is missing) and runs the
# whole suite headless, ending with CTest's summary.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
export QT_QPA_PLATFORM=offscreen
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)" --timeout 600
