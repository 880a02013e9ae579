#!/usr/bin/env bash
# The --json and -0 output on images the authoring tools make, and on every image the tests keep
# (the sample, the fuzz corpus and the regression images): every line of every listing and info
# object must parse with python3's json.tool and with jq, and conform to the schema
# (json_schema.py); the Rock Ridge, Joliet and primary sources must give the attributes each
# records, and ls -R0 must hand xargs -0 every path whole, a line feed inside a name included.
#
#   json_test.sh TOOL SOURCE_DIR
set -u
tool=$1
source_dir=$2
schema="$source_dir/tests/json_schema.py"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Every line through both parsers, each line one value that comes back the same (jq -c writes
# what it read in the same compact form the tool writes), then the schema.
# Python starts slowly: its checks run once, at the end, over every file gathered here.
entry_files=()
info_files=()
check_lines() {
    local kind=$1 file=$2
    jq -c . "$file" >"$file.jq" || fail "jq: $file"
    cmp -s "$file" "$file.jq" || fail "jq does not give back the lines of $file"
    if [[ $kind == entries ]]; then entry_files+=("$file"); else info_files+=("$file"); fi
}

# A tree with the attributes Rock Ridge records: modes, a symbolic link, a fifo, a name with a
# line feed, one with an escape character, one that is not UTF-8.
tree="$scratch/tree"
mkdir -p "$tree/dir/sub"
printf 'hello\n' >"$tree/dir/file.txt"
chmod 0640 "$tree/dir/file.txt"
printf 'x' >"$tree/dir/sub/deep.txt"
ln -s dir/file.txt "$tree/link"
mkfifo "$tree/pipe"
printf 'n' >"$tree/new"$'\n'"line"
printf 'e' >"$tree/esc"$'\x1b'"ape"
printf 'b' >"$tree/bad"$'\xff'"byte"
genisoimage -quiet -input-charset iso8859-1 -R -J -o "$scratch/genisoimage.iso" "$tree" 2>/dev/null || fail "genisoimage"
xorriso -abort_on FAILURE -outdev "$scratch/xorriso.iso" -joliet on -map "$tree" / \
    >/dev/null 2>&1 || fail "xorriso"

# And one that boots, for the boot catalog's entries.
mkdir -p "$scratch/boot"
head -c 4096 /dev/zero >"$scratch/boot/boot.img"
genisoimage -quiet -R -J -b boot.img -no-emul-boot -boot-load-size 4 -o "$scratch/boot.iso" \
    "$scratch/boot" 2>/dev/null || fail "genisoimage -b"
# And two with a partition table in the system area, an MBR and a GPT.
head -c 65536 /dev/zero >"$scratch/efi.img"
xorriso -as mkisofs -quiet -o "$scratch/mbr.iso" -append_partition 2 0xef "$scratch/efi.img" \
    "$scratch/boot" >/dev/null 2>&1 || fail "xorriso -append_partition"
xorriso -as mkisofs -quiet -o "$scratch/gpt.iso" -appended_part_as_gpt \
    -append_partition 2 0xef "$scratch/efi.img" "$scratch/boot" >/dev/null 2>&1 ||
    fail "xorriso -appended_part_as_gpt"

# And UDF: a bridge image, the same with every anchor damaged, and (with udftools) a UDF-only
# image on a virtual partition.
genisoimage -quiet -udf -R -J -o "$scratch/udf.iso" "$scratch/boot" 2>/dev/null || fail "genisoimage -udf"
cp "$scratch/udf.iso" "$scratch/udf-damaged.iso"
last=$(($(stat -c %s "$scratch/udf.iso") / 2048 - 1))
for sector in 256 $last $((last - 256)); do
    printf '\x55' | dd of="$scratch/udf-damaged.iso" bs=1 seek=$((sector * 2048 + 4)) conv=notrunc \
        2>/dev/null
done
udf_only=()
if command -v mkudffs >/dev/null; then
    truncate -s 4M "$scratch/vat.img"
    mkudffs -m cdr -r 2.01 --label=VatDisc "$scratch/vat.img" >/dev/null 2>&1 || fail "mkudffs"
    udf_only=("$scratch/vat.img")
fi

images=("$scratch/udf.iso" "$scratch/udf-damaged.iso" "$scratch/genisoimage.iso" "$scratch/xorriso.iso" "$scratch/boot.iso" "$scratch/mbr.iso"
    "$scratch/gpt.iso" "$source_dir/samples/sample.iso"
    "$source_dir"/fuzz/corpus/* "$source_dir"/tests/regressions/*)
n=0
for image in "${images[@]}"; do
    for names in iso joliet rockridge; do
        n=$((n + 1))
        "$tool" --names=$names --json "$image" ls -lR . >"$scratch/$n.jsonl"
        check_lines entries "$scratch/$n.jsonl"
        "$tool" --names=$names --json "$image" ls -l . >"$scratch/$n-l.jsonl"
        check_lines entries "$scratch/$n-l.jsonl"
    done
    "$tool" --json "$image" info >"$scratch/$n-info.json"
    check_lines info "$scratch/$n-info.json"
done

for image in "${udf_only[@]}"; do
    n=$((n + 1))
    "$tool" --json "$image" info >"$scratch/$n-info.json"
    check_lines info "$scratch/$n-info.json"
done

# JSON lines stand one after another: json.tool reads them all in one start.
cat "${entry_files[@]}" "${info_files[@]}" >"$scratch/all.jsonl"
python3 -m json.tool --json-lines "$scratch/all.jsonl" >/dev/null || fail "json.tool"
python3 "$schema" entries "${entry_files[@]}" || fail "schema of the listings"
python3 "$schema" info "${info_files[@]}" || fail "schema of the info objects"

got=$("$tool" --json "$scratch/boot.iso" info |
    jq -c '[.el_torito.entries[0] | .platform, .media, .bootable, .sector_count]')
[[ $got == '["x86","no emulation",true,4]' ]] || fail "boot entry: $got"
got=$("$tool" --json "$scratch/mbr.iso" info |
    jq -c '[.partitions.table, .partitions.count, .partitions.entries[1].mbr_type]')
[[ $got == '["MBR",2,239]' ]] || fail "MBR partitions: $got"
got=$("$tool" --json "$scratch/gpt.iso" info |
    jq -c '[.partitions.table, .partitions.gpt_header_block, .partitions.entries[1].type_guid]')
[[ $got == '["GPT",1,"C12A7328-F81F-11D2-BA4B-00A0C93EC93B"]' ]] || fail "GPT partitions: $got"
got=$("$tool" --json "$scratch/genisoimage.iso" info | jq -c '[.descriptors[].type, (.rock_ridge | has("id")), (.joliet | type)]')
[[ $got == '["primary","supplementary","terminator",true,"object"]' ]] || fail "descriptors: $got"

# The UDF part: the fields of the UDF lines, numbers as numbers; damage as its error.
got=$("$tool" --json "$scratch/udf.iso" info |
    jq -c '.udf | [.volume_id, .revision, .revision_code, .nsr, .partitions[0].sector, .block_size]')
[[ $got == '["CDROM","1.02",258,2,257,2048]' ]] || fail "UDF part: $got"
got=$("$tool" --json "$scratch/udf.iso" info | jq -c '[(.udf.partitions[0].sectors | type), (.descriptors | length > 0)]')
[[ $got == '["number",true]' ]] || fail "UDF partition beside the descriptors: $got"
got=$("$tool" --json "$scratch/udf-damaged.iso" info | jq -c '.udf')
[[ $got == '{"error":"tag checksum mismatch at sector 256"}' ]] || fail "damaged UDF: $got"
if ((${#udf_only[@]} > 0)); then
    got=$("$tool" --json "$scratch/vat.img" info | jq -c '[keys, .udf.volume_id, .udf.nsr, .udf.partitions[-1].virtual]')
    [[ $got == '[["image_size","schema","udf"],"VatDisc",3,true]' ]] || fail "UDF alone: $got"
fi

# What each source records, from the images the authoring tools made.
for image in "$scratch/genisoimage.iso" "$scratch/xorriso.iso"; do
    rr=$("$tool" --names=rockridge --json "$image" ls -lR .)
    got=$(jq -r 'select(.path == "dir/file.txt") | [.type, .mode, .size, .nlink, .source] | @tsv' <<<"$rr")
    [[ $got == $'file\t0640\t6\t1\trockridge' ]] || fail "$image rockridge file: $got"
    got=$(jq -r 'select(.name == "link") | [.type, .target] | @tsv' <<<"$rr")
    [[ $got == $'symlink\tdir/file.txt' ]] || fail "$image rockridge link: $got"
    got=$(jq -r 'select(.name == "pipe") | .type' <<<"$rr")
    [[ $got == fifo ]] || fail "$image rockridge fifo: $got"
    got=$(jq -r 'select(.path == "dir/file.txt") | [.uid, .gid] | map(type) | @tsv' <<<"$rr")
    [[ $got == $'number\tnumber' ]] || fail "$image rockridge owner: $got"
    got=$(jq -r 'select(.name == "new\nline") | .path' <<<"$rr")
    [[ $got == $'new\nline' ]] || fail "$image rockridge line feed: $got"
    # The escape character escaped, never raw; the bad byte as U+FFFD and in hex.
    grep -q $'\x1b' <<<"$rr" && fail "$image: a raw escape character"
    grep -qF 'esc\u001bape' <<<"$rr" || fail "$image: the escape character not escaped"
    got=$(jq -r 'select(.name_hex == "626164ff62797465") | .name' <<<"$rr")
    [[ $got == $'bad\xef\xbf\xbdbyte' ]] || fail "$image: the bad byte: $got"
    # Joliet and the primary names record no modes, owners or links.
    for names in joliet iso; do
        got=$("$tool" --names=$names --json "$image" ls -lR . |
            jq -r 'select(has("mode") or has("uid") or has("gid") or has("nlink") or has("target")) | .path')
        [[ -z $got ]] || fail "$image $names: members it does not record: $got"
        dir=dir
        [[ $names == iso ]] && dir=DIR
        got=$("$tool" --names=$names --json "$image" ls -l $dir | jq -r 'select(.name | ascii_downcase | test("^file")) | .source')
        [[ $got == "$names" ]] || fail "$image $names source: $got"
    done
    # ls -R0 through xargs -0: every path whole, the line feed inside a name included.
    "$tool" --names=rockridge "$image" ls -R0 . | xargs -0 -n1 printf '[%s]\n' >"$scratch/paths"
    for path in dir dir/file.txt dir/sub dir/sub/deep.txt link pipe $'new\nline'; do
        grep -qzF "[$path]" "$scratch/paths" || fail "$image -R0: $path missing"
    done
    [[ $(tr -cd '[' <"$scratch/paths" | wc -c) == 9 ]] || fail "$image -R0: not nine paths"
    # ls -0: the names ls prints, "." and ".." among them.
    got=$("$tool" --names=rockridge "$image" ls -0 dir | xargs -0 printf '%s|')
    [[ $got == ".|..|file.txt|sub|" ]] || fail "$image -0: $got"
done

if ((failures > 0)); then
    echo "$failures JSON cases failed"
    exit 1
fi
echo "all JSON cases passed ($n listings)"
