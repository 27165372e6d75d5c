#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: first the
# whole program with its widget tests, then the plain C++ core, simulator and
# command-line tests again under AddressSanitizer and UBSan, built once by
# g++ and once by clang (each stopping at the first report); the clang build
# also replays the fuzz targets' seed corpora and fuzzes each target for a
# short while (FUZZ_SMOKE_SECONDS, 30 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLIX_GUI=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
# The Debian package, packed from the build just tested (nothing is rebuilt).
./dist/check_deb.sh build

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELLIX_GUI=OFF -DPELLIX_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

CC=clang CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELLIX_GUI=OFF -DPELLIX_SANITIZE=ON -DPELLIX_FUZZ=ON >/dev/null
cmake --build build-clang -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-clang --output-on-failure -j"$jobs"
./scripts/fuzz.sh all "${FUZZ_SMOKE_SECONDS:-30}"
