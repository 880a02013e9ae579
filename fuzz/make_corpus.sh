#!/usr/bin/env bash
# Regenerates the fuzz seed corpus in fuzz/corpus: small images from genisoimage and xorriso, and
# the image builder's seeds (fuzz_make_corpus). Every seed is an image without its first 16
# sectors, the form the fuzz targets take, and stays under 64 KiB.
#
#   fuzz/make_corpus.sh [BUILD_DIR]     (default build/fuzz; configured with clang++ if needed)
#
# The authoring tools stamp the current time into their images, so a regenerated corpus differs
# from the committed one in those bytes only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/fuzz}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
corpus="$root/fuzz/corpus"

for tool in genisoimage xorriso; do
  command -v "$tool" >/dev/null || { echo "make_corpus.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The source trees. Fixed times keep the recorded dates the same from one run to the next.
small="$work/small"
mkdir -p "$small/sub/deeper" "$small/other"
: >"$small/EMPTY.TXT"
printf 'x' >"$small/ONE.TXT"
head -c 2049 /dev/zero | tr '\0' 'a' >"$small/TWO.TXT"
printf 'deep\n' >"$small/sub/deeper/F.TXT"
printf 'odd\n' >"$small/other/ODD.C"
# Enough names in one directory that its records take two sectors, with and without the Rock
# Ridge and Joliet additions.
wide="$work/wide"
mkdir -p "$wide/many"
for i in $(seq -w 1 60); do : >"$wide/many/FILE$i.TXT"; done
printf 'w' >"$wide/many/LAST.TXT"
# A tree with boot images (four 512-byte sectors each) for El Torito catalogs.
boot="$work/boot"
mkdir -p "$boot/boot"
head -c 2048 /dev/zero | tr '\0' 'B' >"$boot/boot/boot.img"
head -c 2048 /dev/zero | tr '\0' 'E' >"$boot/boot/efi.img"
# For the name sources: long and UTF-8 names, mixed case and spaces, symbolic links (relative
# and absolute, to a file and to a directory, dangling), a name shared by a file and a directory
# once cleaned up. Few files and tiny contents keep the images small.
names="$work/names"
mkdir -p "$names/Sub Dir"
printf 'a' >"$names/Mixed Case.txt"
printf 'u' >"$names/Sub Dir/Ünïcødé 日本 😀.txt"
printf 'l' >"$names/$(printf 'long%.0s' $(seq 1 26)).txt"
mkdir -p "$names/12345678"
printf 'c' >"$names/12345678."
ln -s "Mixed Case.txt" "$names/rel-link"
ln -s "/Sub Dir" "$names/abs-dir-link"
ln -s "../Mixed Case.txt" "$names/Sub Dir/up-link"
ln -s "nowhere" "$names/dangling"
# A tree twelve levels deep, which genisoimage relocates.
deep="$work/deep"
mkdir -p "$deep/l1/l2/l3/l4/l5/l6/l7/l8/l9/l10/l11/l12"
printf 'd' >"$deep/l1/l2/l3/l4/l5/l6/l7/l8/l9/l10/l11/l12/leaf"
printf 's' >"$deep/l1/side"
# Files for zisofs: one that fills a block and a half, and a tiny one.
zisofs="$work/zisofs"
mkdir -p "$zisofs/sub"
seq 1 9000 >"$zisofs/sub/numbers"
printf 'tiny\n' >"$zisofs/tiny"
ln -s sub/numbers "$zisofs/link"
find "$work" -exec touch -h -d '2001-02-03 04:05:06 UTC' {} +

rm -rf "$corpus"
mkdir -p "$corpus"

# seed NAME COMMAND...: runs an authoring command that writes $work/image.iso and keeps the image
# from sector 16 on.
seed() {
  local name=$1
  shift
  rm -f "$work/image.iso"
  if ! "$@" >"$work/tool.log" 2>&1; then
    echo "make_corpus.sh: $name: $* failed:" >&2
    cat "$work/tool.log" >&2
    exit 1
  fi
  tail -c +$((16 * 2048 + 1)) "$work/image.iso" >"$corpus/$name"
  local size
  size=$(stat -c %s "$corpus/$name")
  if [ "$size" -eq 0 ] || [ "$size" -ge 65536 ]; then
    echo "make_corpus.sh: $name has $size bytes after the system area" >&2
    exit 1
  fi
}

out="$work/image.iso"
seed genisoimage-plain genisoimage -quiet -no-pad -o "$out" "$small"
seed genisoimage-rock-joliet genisoimage -quiet -no-pad -R -J -o "$out" "$small"
seed genisoimage-wide-dir genisoimage -quiet -no-pad -o "$out" "$wide"
seed genisoimage-wide-dir-rock genisoimage -quiet -no-pad -R -o "$out" "$wide"
seed xorriso-plain xorriso -as mkisofs -no-pad -o "$out" "$small"
seed xorriso-rock-joliet xorriso -as mkisofs -no-pad -R -J -o "$out" "$small"
seed xorriso-wide-dir-rock-joliet xorriso -as mkisofs -no-pad -R -J -o "$out" "$wide"
seed genisoimage-eltorito genisoimage -quiet -no-pad -R -J -b boot/boot.img -c boot/boot.cat \
  -no-emul-boot -boot-load-size 4 -o "$out" "$boot"
seed xorriso-eltorito-efi xorriso -as mkisofs -no-pad -R -J -b boot/boot.img -no-emul-boot \
  -boot-load-size 4 -eltorito-alt-boot -e boot/efi.img -no-emul-boot -o "$out" "$boot"
seed genisoimage-names-rock-joliet-long genisoimage -quiet -no-pad -R -J -joliet-long \
  -input-charset utf-8 -o "$out" "$names"
seed genisoimage-deep-relocated genisoimage -quiet -no-pad -R -o "$out" "$deep"
seed xorriso-names-rock-joliet xorriso -as mkisofs -no-pad -R -J -joliet-long -o "$out" "$names"
seed xorriso-deep-rock xorriso -as mkisofs -no-pad -R -o "$out" "$deep"
seed xorriso-zisofs xorriso -no_rc -outdev "$out" -padding 0 -compliance no_emul_toc \
  -zisofs level=6 -map "$zisofs" / -set_filter_r --zisofs / -- -commit

# Hand-damaged copies of the zisofs image: the first compressed file's header, its block table
# and its first stream, each with one byte turned over; and a SUSP area whose entries' length
# bytes are cut short and blown up.
zisofs_magic='\x37\xE4\x53\x96\xC9\xDB\xD6\x07'
zisofs_at=$(LC_ALL=C grep -obUaP "$zisofs_magic" "$corpus/xorriso-zisofs" | head -1 | cut -d: -f1)
damage() {
  local from=$1 name=$2 offset=$3 byte=$4
  cp "$corpus/$from" "$corpus/$name"
  printf "\\x$byte" | dd of="$corpus/$name" bs=1 seek="$offset" conv=notrunc status=none
}
damage xorriso-zisofs xorriso-zisofs-damaged-header $((zisofs_at + 13)) 11
damage xorriso-zisofs xorriso-zisofs-damaged-table $((zisofs_at + 17)) 7f
damage xorriso-zisofs xorriso-zisofs-damaged-stream $((zisofs_at + 40)) 00
# The first NM entry of the names image: its length byte made 0, then 255.
nm_at=$(grep -obUa 'NM' "$corpus/genisoimage-names-rock-joliet-long" | head -1 | cut -d: -f1)
damage genisoimage-names-rock-joliet-long genisoimage-names-damaged-nm-zero $((nm_at + 2)) 00
damage genisoimage-names-rock-joliet-long genisoimage-names-damaged-nm-long $((nm_at + 2)) ff
# The root's SP entry with its check bytes broken, and the first CE or SL entry's length.
sp_at=$(grep -obUa 'SP' "$corpus/xorriso-names-rock-joliet" | head -1 | cut -d: -f1)
damage xorriso-names-rock-joliet xorriso-names-damaged-sp $((sp_at + 4)) 00
sl_at=$(grep -obUa 'SL' "$corpus/xorriso-names-rock-joliet" | head -1 | cut -d: -f1)
damage xorriso-names-rock-joliet xorriso-names-damaged-sl $((sl_at + 6)) 7f

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DISO9660_TESTS=OFF \
    -DISO9660_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target fuzz_make_corpus >/dev/null
"$build/fuzz/fuzz_make_corpus" "$corpus"

echo "$(ls "$corpus" | wc -l) seeds in $corpus"
