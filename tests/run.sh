#!/usr/bin/env bash
# Builds the project and runs every test: the normal build, then the same
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz
# targets' regression inputs and a bounded fuzzing run. Installs the Debian
# packages it needs (both lists of tools/packages.sh: the build's and every
# test consumer) when they are missing and it runs as root, and otherwise
# says which are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/packages.sh test

jobs=$(nproc)
# Every consumer is installed above: a test that finds one missing fails
# here rather than skipping as it does in a plain ctest run (tests/consumer.h).
export TALVO_REQUIRE_CONSUMERS=1

# The Khronos glTF validator, which the exporter's tests run on what it writes,
# and three.js, whose glTF loader poses the exports in the tests as a web page would.
validator=gltf-validator@2.0.0-dev.3.10
three=three@0.160.0
if [ ! -d build/node_modules/gltf-validator ] || [ ! -d build/node_modules/three ]; then
    echo "installing: gltf-validator, three (npm)"
    if ! command -v npm >/dev/null; then
        if [ "$(id -u)" != 0 ]; then
            echo "missing Debian packages (run as root to install them): nodejs npm" >&2
            exit 1
        fi
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nodejs npm >/dev/null
    fi
    mkdir -p build
    npm install --prefix build --no-audit --no-fund --silent "$validator" "$three"
fi

echo "== release build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTALVO_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== Debian package (cpack, lintian, dpkg)"
rm -f build/talvo_*.deb
(cd build && cpack -G DEB >/dev/null)
# An error or a hardening tag of lintian's pedantic run fails the run, any
# other tags are listed; then dpkg installs and removes it in a root of its own.
bash tests/package/check.sh build/talvo_*.deb

echo "== sanitizer build (ASan + UBSan)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVO_SANITIZE=ON -DTALVO_SCALAR=ON -DTALVO_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
# Records live until the process ends by design (nothing is released), so
# leak reports would only list them; every other error stops the run.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

if [ -f fuzz/run.sh ]; then
    echo "== fuzzing"
    bash fuzz/run.sh
fi
