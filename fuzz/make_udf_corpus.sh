#!/usr/bin/env bash
# Regenerates the UDF fuzz target's seed corpus in fuzz/corpus-udf: images from genisoimage
# (-udf), python3-pycdlib (a bridge image with files only in UDF), mkudffs (empty file systems of
# several revisions, block sizes and media: sparable, VAT) and the image builder
# (fuzz_make_udf_corpus), each folded by udf_fold.py into the target's input form.
#
#   fuzz/make_udf_corpus.sh [BUILD_DIR]     (default build/fuzz; configured with clang++ if needed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/fuzz}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
corpus="$root/fuzz/corpus-udf"
for tool in genisoimage mkudffs /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "make_udf_corpus.sh: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
images="$work/images"
mkdir -p "$images" "$work/tree/sub"
printf 'hello\n' >"$work/tree/hello.txt"
printf 'deep\n' >"$work/tree/sub/deep.txt"
ln -s hello.txt "$work/tree/link"
find "$work/tree" -exec touch -h -d '2001-02-03 04:05:06 UTC' {} +

genisoimage -quiet -udf -R -J -o "$images/genisoimage-udf.img" "$work/tree" 2>/dev/null
/usr/bin/python3 - "$images/pycdlib-windows-like.img" <<'PY'
import io, sys, pycdlib
iso = pycdlib.PyCdlib()
iso.new(interchange_level=3, udf='2.60')
text = b"This disc holds a UDF file system.\n"
iso.add_fp(io.BytesIO(text), len(text), '/README.TXT;1', udf_path='/README.TXT')
iso.add_directory(udf_path='/sources')
iso.add_fp(io.BytesIO(b"wim" * 100), 300, udf_path='/sources/install.wim')
iso.add_symlink(udf_symlink_path='/sources/rel', udf_target='install.wim')
iso.write(sys.argv[1])
PY
for volume in hd:1.02:2048 hd:2.01:512 hd:2.01:4096 cdrw:2.01:2048 cdr:1.50:2048 bdr:2.60:2048; do
  IFS=: read -r media revision block <<<"$volume"
  image="$images/mkudffs-$media-$revision-$block.img"
  truncate -s 4M "$image"
  mkudffs --media-type="$media" --udfrev="$revision" --blocksize="$block" --label=SEED \
    "$image" >/dev/null 2>&1
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DISO9660_TESTS=OFF \
    -DISO9660_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target fuzz_make_udf_corpus >/dev/null
"$build/fuzz/fuzz_make_udf_corpus" "$images"

rm -rf "$corpus"
mkdir -p "$corpus"
for image in "$images"/*.img; do
  "$root/fuzz/udf_fold.py" "$image" "$corpus/$(basename "$image" .img)"
done
echo "$(ls "$corpus" | wc -l) seeds in $corpus"
