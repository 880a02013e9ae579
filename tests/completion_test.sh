#!/usr/bin/env bash
# Drives the bash completion the way bash does: sets COMP_WORDS and COMP_CWORD for a command line,
# calls the completion function and compares COMPREPLY (sorted) with what is expected. The paths
# inside the image come from the real tool on the sample image, whose tree is
#   DATA/NUMBERS.TXT  DOCS/GUIDE.TXT  DOCS/NOTES/NOTE1.TXT  README.TXT
#
#   completion_test.sh COMPLETION_SCRIPT TOOL SAMPLE_IMAGE
set -u
completion=$1
tool=$2
image=$3

# shellcheck source=/dev/null
source "$completion"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/copy.txt" "$scratch/other.txt"
ln -s "$(cd "$(dirname "$image")" && pwd)/$(basename "$image")" "$scratch/sample.iso"
failures=0

# expect WANT WORD...: completes the last WORD of the line made of the words.
expect() {
    local want=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _ISO9660
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' ')
    if [[ $got == "$want" ]]; then
        echo "ok: ${*:2} -> [$got]"
    else
        echo "FAIL: ${*:2} -> [$got], expected [$want]"
        failures=$((failures + 1))
    fi
}

# The image path and the options before it; --help and --version only as the first word.
expect "--help --json --names=auto --names=iso --names=joliet --names=rockridge --names=udf --version" "$tool" -
expect "--version" "$tool" --v
expect "--names=joliet" "$tool" --names=j
expect "--json --names=auto --names=iso --names=joliet --names=rockridge --names=udf" "$tool" --names=iso -
expect "--names=udf" "$tool" --names=u
expect "--json" "$tool" --j
expect "$scratch/sample.iso" "$tool" "$scratch/sam"
expect "$scratch/sample.iso" "$tool" --names=auto "$scratch/sam"
expect "boot cp extract info ls mount read" "$tool" --names=auto "$image" ""
# Commands after the image path.
expect "boot cp extract info ls mount read" "$tool" "$image" ""
expect "read" "$tool" "$image" r
expect "" "$tool" "$image" x
# Paths inside the image, directories with a trailing slash.
expect "DATA/ DOCS/ README.TXT" "$tool" "$image" read ""
expect "DATA/ DOCS/" "$tool" "$image" read D
expect "README.TXT" "$tool" "$image" read R
expect "DOCS/GUIDE.TXT DOCS/NOTES/" "$tool" "$image" read DOCS/
expect "DOCS/NOTES/" "$tool" "$image" read DOCS/N
expect "DOCS/NOTES/NOTE1.TXT" "$tool" "$image" read DOCS/NOTES/
expect "" "$tool" "$image" read MISSING/
expect "" "$tool" "$image" read README.TXT ""
# ls wants directories, and its option.
expect "DATA/ DOCS/" "$tool" "$image" ls ""
expect "-0 -R -R0 -Rl -l -lR" "$tool" "$image" ls -
expect "DOCS/NOTES/" "$tool" "$image" ls -R0 DOCS/
expect "-l -lR" "$tool" "$image" ls -l
expect "DOCS/NOTES/" "$tool" "$image" ls -l DOCS/
expect "DOCS/NOTES/" "$tool" "$image" ls -R DOCS/
expect "DATA/ DOCS/" "$tool" "$image" ls -Rl ""
expect "" "$tool" "$image" ls -x ""
expect "" "$tool" "$image" ls DOCS/ ""
# cp: a file of the image, then a host file.
expect "DATA/NUMBERS.TXT" "$tool" "$image" cp DATA/N
expect "$scratch/copy.txt" "$tool" "$image" cp DATA/NUMBERS.TXT "$scratch/co"
# extract: its option, a path of the image (a file or a directory), then a host directory.
expect "-k" "$tool" "$image" extract -
expect "DATA/ DOCS/ README.TXT" "$tool" "$image" extract ""
expect "DOCS/GUIDE.TXT DOCS/NOTES/" "$tool" "$image" extract -k DOCS/
mkdir -p "$scratch/outdir"
expect "$scratch/outdir" "$tool" "$image" extract DOCS "$scratch/outd"
expect "$scratch/outdir" "$tool" "$image" extract -k DOCS "$scratch/outd"
# boot: its option, then a host directory, and nothing after it.
expect "boot" "$tool" "$image" b
expect "-k" "$tool" "$image" boot -
expect "$scratch/outdir" "$tool" "$image" boot "$scratch/outd"
expect "$scratch/outdir" "$tool" "$image" boot -k "$scratch/outd"
expect "" "$tool" "$image" boot "$scratch/outdir" ""
expect "" "$tool" "$image" extract DOCS "$scratch/outdir" ""
# mount: its options, the options -o takes (after a comma too), then a host directory.
expect "-f -o" "$tool" "$image" mount -
expect "uid= umask=" "$tool" "$image" mount -o u
expect "ro,gid=" "$tool" "$image" mount -o ro,g
expect "$scratch/outdir" "$tool" "$image" mount -f "$scratch/outd"
expect "$scratch/outdir" "$tool" "$image" mount -o uid=0 "$scratch/outd"
# info takes nothing; options after the image path are not options.
expect "" "$tool" "$image" info ""
# The image given with ~ as the shell would expand it.
HOME=$scratch expect "README.TXT" "$tool" "~/sample.iso" read R
# The options before the image reach the tool: Rock Ridge names, links shown by their own names.
if command -v genisoimage >/dev/null; then
    mkdir -p "$scratch/tree/Lower Case"
    echo text >"$scratch/tree/Lower Case/file.txt"
    ln -s "Lower Case/file.txt" "$scratch/tree/link"
    genisoimage -quiet -R -o "$scratch/rr.iso" "$scratch/tree"
    expect "LINK LOWER_CA/" "$tool" "$scratch/rr.iso" read ""
    expect "Lower Case/ link" "$tool" --names=rockridge "$scratch/rr.iso" read ""
    # --json changes the listing's form only: the paths offered stay the same.
    expect "Lower Case/ link" "$tool" --json --names=rockridge "$scratch/rr.iso" read ""
    # The word as bash hands it over, quoted or escaped as typed.
    expect "Lower Case/file.txt" "$tool" --names=rockridge "$scratch/rr.iso" read 'Lower\ Case/'
    expect "Lower Case/file.txt" "$tool" --names=rockridge "$scratch/rr.iso" read '"Lower Case/f'
    expect "Lower Case/file.txt" "$tool" --names=rockridge "$scratch/rr.iso" read "'Lower Case/"
    expect "Lower Case/" "$tool" --names=rockridge "$scratch/rr.\\iso" read 'Lower\ C'
    expect "" "$tool" --names=joliet "$scratch/rr.iso" read ""
else
    echo "genisoimage not installed: the Rock Ridge cases are skipped"
fi
# An image the tool cannot use offers nothing rather than its message.
expect "" "$tool" "$completion" read ""
expect "" "$tool" "$scratch/missing.iso" read ""

if ((failures > 0)); then
    echo "$failures completion cases failed"
    exit 1
fi
echo "all completion cases passed"
