#!/usr/bin/env bash
# A short fuzzing run for CI: builds the four fuzz targets and runs each for 60 seconds on a
# copy of the seed corpus and of the minimised finds in tests/regressions. Ends non-zero when any
# target reports a crash, a leak, a timeout, running out of memory or a sanitizer finding
# (libFuzzer's exit status), and prints where the input that caused it was kept. New corpus
# entries go to a temporary directory that is removed afterwards; the committed corpus is never
# changed.
#
#   fuzz/run-ci.sh [BUILD_DIR]          (default build/fuzz)
#
# FUZZ_SECONDS overrides the 60 seconds per target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/fuzz}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
seconds=${FUZZ_SECONDS:-60}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DISO9660_TESTS=OFF \
  -DISO9660_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_volume fuzz_commands fuzz_listings fuzz_info

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for target in fuzz_volume fuzz_commands fuzz_listings fuzz_info; do
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  cp "$root"/fuzz/corpus/* "$work/$target/corpus/"
  # The minimised finds are seeds too: a fault that comes back shows at once, a slow path as a
  # timeout.
  if [ -d "$root/tests/regressions" ]; then
    find "$root/tests/regressions" -maxdepth 1 -type f -exec cp {} "$work/$target/corpus/" \;
  fi
  echo "== $target, $seconds s"
  # -jobs runs the fuzzing processes side by side and leaves their logs in the working directory;
  # the exit status is libFuzzer's, non-zero when any job found something.
  if (cd "$work/$target" && "$build/fuzz/$target" -jobs=2 -workers=2 \
    -max_total_time="$seconds" -dict="$root/fuzz/iso9660.dict" -max_len=65536 \
    -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/$target/artifacts/" corpus >run.log 2>&1); then
    grep -h "Done [0-9]* runs" "$work/$target"/fuzz-*.log || true
  else
    status=1
    echo "$target found a fault:"
    cat "$work/$target"/fuzz-*.log | grep -E "ERROR|SUMMARY|==[0-9]+==|Test unit written" || true
    # The inputs would go with the temporary directory; keep them where CI can show them.
    mkdir -p "$build/fuzz-artifacts/$target"
    cp "$work/$target"/artifacts/* "$build/fuzz-artifacts/$target/" 2>/dev/null || true
    echo "inputs kept in $build/fuzz-artifacts/$target"
  fi
done
exit $status
