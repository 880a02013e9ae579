#!/usr/bin/env bash
# A short fuzzing run for CI: builds the fuzz targets, runs each once on every minimised find in
# tests/regressions and then fuzzes a copy of the seed corpus: the three of the primary names and
# fuzz_info for 60 seconds each, the three of the other name sources (fuzz_rockridge, fuzz_joliet,
# fuzz_auto) for 30, fuzz_boot for 30 on its own seeds (fuzz/corpus-boot, images from their
# first byte), and fuzz_udf for 30 on its own seeds (fuzz/corpus-udf, folded images as
# fuzz/UdfFuzzDevice.h reads them).
# Ends non-zero when any target reports a crash, a leak, a timeout, running out of memory or a
# sanitizer finding (libFuzzer's exit status), and prints where the input that caused it was
# kept. New corpus entries go to a temporary directory that is removed afterwards; the committed
# corpus is never changed.
#
#   fuzz/run-ci.sh [BUILD_DIR]          (default build/fuzz)
#
# FUZZ_SECONDS overrides the 60 seconds per primary target, FUZZ_NAMES_SECONDS the 30 seconds per
# name-source target, FUZZ_BOOT_SECONDS the 30 seconds of fuzz_boot, FUZZ_UDF_SECONDS the 30
# seconds of fuzz_udf.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/fuzz}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
primary_seconds=${FUZZ_SECONDS:-60}
names_seconds=${FUZZ_NAMES_SECONDS:-30}
boot_seconds=${FUZZ_BOOT_SECONDS:-30}
udf_seconds=${FUZZ_UDF_SECONDS:-30}
primary_targets="fuzz_volume fuzz_commands fuzz_listings fuzz_info"
names_targets="fuzz_rockridge fuzz_joliet fuzz_auto"
boot_targets="fuzz_boot"
udf_targets="fuzz_udf"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DISO9660_TESTS=OFF \
  -DISO9660_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" --target $primary_targets $names_targets $boot_targets $udf_targets

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for target in $primary_targets $names_targets $boot_targets $udf_targets; do
  seeds="$root/fuzz/corpus"
  # The ISO 9660 dictionary and inputs of up to 64 KiB; a folded UDF image is longer, and its
  # words are not those.
  options=(-dict="$root/fuzz/iso9660.dict" -max_len=65536)
  case " $names_targets " in
    *" $target "*) seconds=$names_seconds ;;
    *) seconds=$primary_seconds ;;
  esac
  case " $boot_targets " in
    *" $target "*)
      seconds=$boot_seconds
      seeds="$root/fuzz/corpus-boot"
      ;;
  esac
  case " $udf_targets " in
    *" $target "*)
      seconds=$udf_seconds
      seeds="$root/fuzz/corpus-udf"
      options=(-max_len=262144)
      ;;
  esac
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  cp "$seeds"/* "$work/$target/corpus/"
  echo "== $target, $seconds s"
  # The minimised finds run once first, each on its own: a fault that comes back shows at once,
  # a slow path as a timeout. They are no seeds: the finds of slow paths cost a hundred times an
  # ordinary input, and mutating them would slow the whole run down as much.
  finds=()
  if [ -d "$root/tests/regressions" ]; then
    mapfile -t finds < <(find "$root/tests/regressions" -type f | sort)
  fi
  if [ ${#finds[@]} -gt 0 ] && ! (cd "$work/$target" && "$build/fuzz/$target" -rss_limit_mb=2048 \
    -timeout=10 -artifact_prefix="$work/$target/artifacts/" "${finds[@]}" >replay.log 2>&1); then
    status=1
    echo "$target fails on a find of tests/regressions:"
    grep -E "ERROR|SUMMARY|==[0-9]+==|Running: " "$work/$target/replay.log" | tail -5 || true
    continue
  fi
  # -jobs runs the fuzzing processes side by side and leaves their logs in the working directory;
  # the exit status is libFuzzer's, non-zero when any job found something.
  if (cd "$work/$target" && "$build/fuzz/$target" -jobs=2 -workers=2 \
    -max_total_time="$seconds" "${options[@]}" \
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
