#!/usr/bin/env bash
# Builds the Debian package of a configured build and checks it without
# installing it: its control file, its contents, the validators on the
# files it ships, and lintian.
#   scripts/check-package.sh [build directory]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")

cmake --build "$build" -j"$(nproc)"
rm -f "$build"/moxvale2_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/moxvale2_*.deb)
echo "check-package: $deb"

fail() { echo "check-package: $*" >&2; exit 1; }

# The control file: name, version, and dependencies found by dpkg-shlibdeps.
control=$(dpkg-deb --field "$deb")
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")/\1/p' "$build/CPackConfig.cmake")
grep -q '^Package: moxvale2$' <<<"$control" || fail "package name"
grep -q "^Version: ${version:-[0-9]}" <<<"$control" || fail "version"
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libc6 libx11-6 libcairo2 libopenmpt0 libsndfile1 libsdl2 libsoxr0 libsystemd0; do
  grep -q "\b$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

# The contents.
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
expect=(
  ./usr/bin/moxvale2
  ./usr/share/applications/moxvale2.desktop
  ./usr/share/metainfo/moxvale2.metainfo.xml
  ./usr/share/man/man1/moxvale2.1.gz
  ./usr/share/doc/moxvale2/copyright
  ./usr/share/doc/moxvale2/changelog.gz
  ./usr/share/icons/hicolor/scalable/apps/moxvale2.svg
)
for size in 16 24 32 48 64 128 256; do
  expect+=("./usr/share/icons/hicolor/${size}x${size}/apps/moxvale2.png")
done
for path in "${expect[@]}"; do
  grep -qxF "$path" <<<"$contents" || fail "missing $path"
done
for dir in Remakes Originals; do
  count=$(grep -c "^./usr/share/moxvale2/$dir/[^/]\+$" <<<"$contents" || true)
  [ "$count" -eq 15 ] || fail "$dir holds $count files, not 15"
done

# The shipped files, unpacked.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb --extract "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/moxvale2.desktop"
grep -qx 'Path=/usr/share/moxvale2' "$root/usr/share/applications/moxvale2.desktop" || fail "desktop entry Path"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/moxvale2.metainfo.xml" >/dev/null
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l -Tutf8 "$root/usr/share/man/man1/moxvale2.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man page: $warnings"
for size in 16 24 32 48 64 128 256; do
  geometry=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/moxvale2.png")
  [ "$geometry" = "${size}x${size}" ] || fail "icon ${size}: $geometry"
done
"$root/usr/bin/moxvale2" --version | grep -q "$version" || fail "--version"

# lintian: no errors (warnings are reported, not fatal).
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "check-package: ok"
