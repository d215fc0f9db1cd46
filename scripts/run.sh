#!/usr/bin/env bash
# Builds the setup program and starts it on the desktop, on a fresh Debian 12 machine as well:
# installs the missing packages, then configures and builds incrementally in build/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-packages.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build "$root/build" --target halcyon-arc-setup
exec "$root/build/app/halcyon-arc-setup"
