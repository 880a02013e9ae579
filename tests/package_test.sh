#!/usr/bin/env bash
# Builds the Debian package from the build tree with CPack and checks it: its control fields,
# its contents (dpkg-deb -c), a stripped executable, lintian when it is installed (no error), and
# an install and removal with dpkg under a scratch root, which never touches the real system.
#
#   package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
work="$build/package-test"
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/iso9660_"$version"_*.deb)
echo "package: $deb"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = iso9660 ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version)"
[ "$(field Section)" = utils ] || fail "Section is $(field Section)"
[[ $(field Maintainer) == *"<"*"@"*">" ]] || fail "Maintainer is [$(field Maintainer)]"
[ -n "$(field Description)" ] || fail "no Description"
# dpkg-shlibdeps found what the executable links against.
[[ $(field Depends) == *libc6* ]] || fail "Depends is [$(field Depends)]"

# Contents: everything installed goes under /usr, and nothing of the tests comes along.
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/ISO9660 ./usr/share/man/man1/ISO9660.1.gz \
  ./usr/share/bash-completion/completions/ISO9660 ./usr/share/doc/iso9660/copyright \
  ./usr/share/doc/iso9660/changelog.gz ./usr/include/ISO9660/ISO9660.h \
  ./usr/include/ISO9660/ISO9660Version.h; do
  grep -qx -- "$path" <<<"$contents" || fail "missing $path"
done
for pattern in '/libiso9660core\.a$' '/cmake/ISO9660/ISO9660Config\.cmake$' \
  '/cmake/ISO9660/ISO9660ConfigVersion\.cmake$' '/cmake/ISO9660/ISO9660Targets\.cmake$'; do
  grep -q -- "$pattern" <<<"$contents" || fail "missing a path matching $pattern"
done
if grep -v '^\./usr/' <<<"$contents" | grep -q .; then fail "paths outside /usr"; fi
if grep -Eq 'iso9660_tests|leaktraced|gtest|BootCatalog\.h|RockRidge\.h|DirectoryRecords\.h' <<<"$contents"; then
  fail "test or internal files in the package"
fi

# The executable is stripped, the manual page is gzip data.
mkdir -p "$work/extract"
dpkg-deb -x "$deb" "$work/extract"
file "$work/extract/usr/bin/ISO9660" | grep -q ', stripped' || fail "executable not stripped"
gzip -t "$work/extract/usr/share/man/man1/ISO9660.1.gz" || fail "manual page not gzipped"
"$work/extract/usr/bin/ISO9660" --version | grep -qx "ISO9660 $version" ||
  fail "the packaged tool does not report $version"

if command -v lintian >/dev/null; then
  # Errors fail; warnings and the informational tags are printed for the record.
  lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' || true
  lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports an error"
else
  echo "lintian not installed: skipped"
fi

# dpkg installs into and removes from a scratch root with a database of its own. The
# dependencies are the real system's, not the scratch root's, so they are not checked there.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info" "$root/var/log"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkgIn() {
  dpkg --root="$root" --log="$root/var/log/dpkg.log" --force-not-root --force-script-chrootless \
    "$@" >>"$work/dpkg.log" 2>&1
}
if dpkgIn --force-depends -i "$deb"; then
  [ -x "$root/usr/bin/ISO9660" ] || fail "dpkg -i did not install the executable"
  dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}\n' iso9660 | grep -q 'installed' ||
    fail "dpkg does not list the package as installed"
  dpkgIn -r iso9660 || fail "dpkg -r failed"
  left=$(find "$root" -mindepth 1 -not -path "$root/var*" -print)
  [ -z "$left" ] || fail "dpkg -r left files behind: $left"
else
  cat "$work/dpkg.log"
  fail "dpkg -i into the scratch root failed"
fi

if ((failures > 0)); then
  echo "$failures package checks failed"
  exit 1
fi
echo "the package passed every check"
