#!/usr/bin/env bash
# Builds the project and runs every test, on a fresh Debian 12 machine as well: installs the
# missing packages, then configures and builds incrementally in build/ and runs ctest.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-packages.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)"
