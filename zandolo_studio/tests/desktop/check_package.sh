#!/bin/sh
# Makes the Debian package with CPack and checks what it holds and what it depends on.
#   check_package.sh BUILD_DIR SCRATCH_DIR
set -eu
build=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log" >&2
  exit 1
}
version=$("$build/bin/zandolo-track" --version)
version=${version#zandolo-track }
deb=$(ls "$out"/zandolo-studio_"$version"-1_*.deb)

dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$out/contents"
for file in /usr/bin/zandolo-studio /usr/bin/zandolo-track \
  /usr/share/applications/org.zandolo.studio.desktop \
  /usr/share/mime/packages/zandolo-studio.xml \
  /usr/share/icons/hicolor/scalable/apps/zandolo-studio.svg \
  /usr/share/metainfo/org.zandolo.studio.metainfo.xml \
  /usr/share/thumbnailers/zandolo-track.thumbnailer \
  /usr/share/man/man1/zandolo-studio.1.gz /usr/share/man/man1/zandolo-track.1.gz \
  /usr/share/bash-completion/completions/zandolo-track; do
  grep -qx "$file" "$out/contents" || {
    echo "the package lacks $file" >&2
    exit 1
  }
done
# The desktop's caches are the system's to build, from its own triggers; a package holding them
# would clash with every other package's MIME types.
if grep -q '^/usr/share/mime/[^/][^/]*$' "$out/contents"; then
  echo "the package holds a MIME cache" >&2
  exit 1
fi

test "$(dpkg-deb --field "$deb" Package)" = zandolo-studio
test "$(dpkg-deb --field "$deb" Version)" = "$version-1"
depends=$(dpkg-deb --field "$deb" Depends)
for needed in libc6 libqt6widgets6 qt6-qpa-plugins libqt6svg6; do
  case "$depends" in
    *"$needed"*) ;;
    *)
      echo "Depends lacks $needed: $depends" >&2
      exit 1
      ;;
  esac
done
echo "package: ok ($(basename "$deb"))"
