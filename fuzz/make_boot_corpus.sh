#!/usr/bin/env bash
# Regenerates the seed corpus of fuzz_boot in fuzz/corpus-boot: hybrid images from xorriso and
# genisoimage with small made-up boot images, each cut to its first 64 KiB (the system area, the
# descriptors and what follows), and copies of them with a GPT's header CRC, entry array or entry
# count damaged. Unlike the other targets' seeds these start at the image's first byte.
#
#   fuzz/make_boot_corpus.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus="$root/fuzz/corpus-boot"
mbr=/usr/lib/ISOLINUX/isohdpfx.bin
for need in xorriso genisoimage "$mbr"; do
  command -v "$need" >/dev/null || [ -f "$need" ] || {
    echo "make_boot_corpus.sh: $need is missing" >&2
    exit 1
  }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src="$work/src"
mkdir -p "$src/boot"
head -c 2048 /dev/zero | tr '\0' 'B' >"$src/boot/bios.img"
head -c 8192 /dev/zero | tr '\0' 'E' >"$src/boot/efi.img"
head -c 8192 /dev/zero | tr '\0' 'P' >"$work/esp.img"
# A hard disk of 64 sectors: an MBR whose one partition takes sectors 1 to 63.
head -c 32768 /dev/zero >"$src/boot/hd.img"
printf '\x80\x01\x01\x00\x01\x03\xe0\x00\x01\x00\x00\x00\x3f\x00\x00\x00' |
  dd of="$src/boot/hd.img" bs=1 seek=446 conv=notrunc status=none
printf '\x55\xaa' | dd of="$src/boot/hd.img" bs=1 seek=510 conv=notrunc status=none
find "$work" -exec touch -h -d '2001-02-03 04:05:06 UTC' {} +

rm -rf "$corpus"
mkdir -p "$corpus"
out="$work/image.iso"
seed() {
  local name=$1
  shift
  rm -f "$out"
  "$@" >"$work/tool.log" 2>&1 || { cat "$work/tool.log" >&2; exit 1; }
  head -c 65536 "$out" >"$corpus/$name"
}
common=(-b boot/bios.img -no-emul-boot -boot-load-size 4 -eltorito-alt-boot)
seed xorriso-isohybrid-gpt xorriso -as mkisofs -o "$out" -isohybrid-mbr "$mbr" "${common[@]}" \
  -e boot/efi.img -no-emul-boot -isohybrid-gpt-basdat "$src"
seed xorriso-appended-mbr xorriso -as mkisofs -o "$out" -isohybrid-mbr "$mbr" \
  -append_partition 2 0xef "$work/esp.img" "${common[@]}" \
  -e --interval:appended_partition_2:all:: -no-emul-boot "$src"
seed xorriso-appended-gpt-offset xorriso -as mkisofs -o "$out" -isohybrid-mbr "$mbr" \
  -append_partition 2 0xef "$work/esp.img" -appended_part_as_gpt -partition_offset 16 \
  "${common[@]}" -e --interval:appended_partition_2:all:: -no-emul-boot "$src"
seed genisoimage-hard-disk genisoimage -quiet -o "$out" -b boot/hd.img -hard-disk-boot "$src"

damage() {
  local name=$1 offset=$2 bytes=$3
  cp "$corpus/xorriso-isohybrid-gpt" "$corpus/$name"
  printf "$bytes" | dd of="$corpus/$name" bs=1 seek="$offset" conv=notrunc status=none
}
damage xorriso-isohybrid-gpt-header-crc 528 '\x00\x00'
damage xorriso-isohybrid-gpt-entry-crc 1060 '\x01'
damage xorriso-isohybrid-gpt-entry-count 592 '\xff\xff\xff\x7f'
echo "$(ls "$corpus" | wc -l) seeds in $corpus"
