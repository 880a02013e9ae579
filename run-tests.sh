#!/usr/bin/env bash
# Installs what the tests need when it is missing, builds the tool twice (g++ with the
# leak-traced command-line tests; clang++ with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev googletest leaktracer valgrind
  genisoimage xorriso isolinux syslinux-common zlib1g-dev groff-base dpkg-dev file lintian jq python3
  fuse3 libfuse3-dev pkg-config tzdata python3-pycdlib udftools 7zip)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

jobs=$(nproc)

echo "== g++ build, tests and leak-traced command-line tests"
cmake -S . -B build/gcc -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
  -DISO9660_TESTS=ON >/dev/null
cmake --build build/gcc -j "$jobs"
ctest --test-dir build/gcc -j "$jobs" --output-on-failure

echo "== clang++ build with AddressSanitizer and UndefinedBehaviorSanitizer, under TZ=Asia/Tokyo"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DISO9660_TESTS=ON -DISO9660_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"
# This run goes under a time zone far from Greenwich, so that nothing leans on the machine's being
# set to UTC (the g++ run has the machine's own).
TZ=Asia/Tokyo ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure

echo "== the g++ test suite once more under valgrind (memcheck)"
# valgrind supplies its own allocator, so the tests that make allocation fail cannot run there.
# "Possibly lost" blocks are the C library's cache of a finished thread's stack, not leaks.
valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
  --show-possibly-lost=no \
  build/gcc/tests/iso9660_tests --gtest_filter='-CStringDeathTest.FailedAllocationIsFatal' \
  --gtest_brief=1

if [ -x fuzz/run-ci.sh ]; then
  echo "== fuzz targets on the seed corpus, 60 s each (primary names), 30 s each (other names)"
  fuzz/run-ci.sh build/fuzz
fi

echo "all test runs passed"
