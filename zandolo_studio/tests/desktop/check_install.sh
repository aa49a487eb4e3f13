#!/bin/sh
# Installs the build into a scratch prefix, then checks the desktop entry and that the MIME
# definitions compile and tell a .trk file by its first bytes.
#   check_install.sh BUILD_DIR SCRATCH_DIR
set -eu
build=$1
prefix=$2
rm -rf "$prefix"
DESTDIR= cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/zandolo-studio"
test -x "$prefix/bin/zandolo-track"
test -f "$prefix/share/icons/hicolor/scalable/apps/zandolo-studio.svg"
desktop-file-validate "$prefix/share/applications/zandolo-studio.desktop"
grep -qx 'Exec=zandolo-studio %f' "$prefix/share/applications/zandolo-studio.desktop"
update-mime-database "$prefix/share/mime"
grep -q 'application/x-zandolo-trk' "$prefix/share/mime/globs2"
grep -q '\*\.trk' "$prefix/share/mime/globs2"
grep -q 'application/x-zandolo-track+json' "$prefix/share/mime/globs2"
# The magic entry must hold the bytes T R K 0xF2 at offset 0.
printf 'TRK\362' > "$prefix/expected-magic"
grep -q "$(cat "$prefix/expected-magic")" "$prefix/share/mime/magic"
echo "desktop files: ok"
