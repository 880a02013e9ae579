#!/usr/bin/env bash
# Installs the build as a Debian build does (prefix /usr, staged below DESTDIR), then configures,
# builds and runs the consumer project (tests/consumer) against the staged tree with
# find_package(ISO9660 CONFIG), as another project would. Only the library's public headers are
# installed, under include/ISO9660/, and the include directory the package gives is include/.
#
#   consumer_test.sh BUILD_DIR CONSUMER_SOURCE SAMPLE_IMAGE VERSION CXX [EXTRA_FLAGS]
set -euo pipefail
build=$1
source=$2
image=$3
version=$4
compiler=$5
flags=${6:-}

work="$(cd "$build" && pwd)/consumer-test"
rm -rf "$work"
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null
prefix="$work/stage/usr"
# Every installed piece in its place; the library directory's name varies between systems.
for path in bin/ISO9660 include/ISO9660/ISO9660.h include/ISO9660/ISO9660Version.h \
    include/ISO9660/Commands.h include/ISO9660/CString.h \
    "lib*/libiso9660core.a" "lib*/cmake/ISO9660/ISO9660Config.cmake" \
    "lib*/cmake/ISO9660/ISO9660ConfigVersion.cmake" "lib*/cmake/ISO9660/ISO9660Targets.cmake" \
    share/man/man1/ISO9660.1.gz share/bash-completion/completions/ISO9660 \
    share/doc/iso9660/copyright; do
  # shellcheck disable=SC2086
  compgen -G "$prefix/"$path >/dev/null || { echo "not installed: $path"; exit 1; }
done

# The tool's own headers and the file-system layer's internals stay behind.
for header in Help.h ProgressLine.h TerminalText.h HostFile.h ChildIndex.h RecordTree.h \
    BootCatalog.h VolumeInfo.h; do
  if [ -e "$prefix/include/ISO9660/$header" ]; then echo "installed, yet not public: $header"; exit 1; fi
done
if compgen -G "$prefix/include/*.h" >/dev/null; then echo "headers installed flat in include/"; exit 1; fi

cmake -S "$source" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
got=$("$work/build/app" "$image")
want="ISO9660 $version: . .. DATA DOCS README.TXT"
if [ "$got" != "$want" ]; then
  echo "consumer printed [$got], expected [$want]"
  exit 1
fi
echo "consumer built against the installed package: $got"
