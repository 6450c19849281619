#!/usr/bin/env bash
# Builds Kestrune (installing what is missing) and starts it, with an
# optional archive to open: scripts/run.sh [archive]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
exec "$BUILD/kestrune" "$@"
