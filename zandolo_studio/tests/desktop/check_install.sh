#!/bin/sh
# Installs the build into a scratch prefix, then checks what a desktop and a shell read there:
# the desktop entry, the MIME definitions (a .trk file told by its first bytes), the metainfo,
# the thumbnailer's command run as a file manager runs it, the man pages, the bash completion,
# and that the programs answer --help and --version with no display.
#   check_install.sh BUILD_DIR SCRATCH_DIR EXAMPLES_DIR
set -eu
build=$1
prefix=$2
examples=$3
rm -rf "$prefix"
DESTDIR= cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/zandolo-studio"
test -x "$prefix/bin/zandolo-track"
test -f "$prefix/share/icons/hicolor/scalable/apps/zandolo-studio.svg"
desktop=$prefix/share/applications/org.zandolo.studio.desktop
desktop-file-validate "$desktop"
grep -qx 'Exec=zandolo-studio %f' "$desktop"
update-mime-database "$prefix/share/mime"
grep -q 'application/x-zandolo-trk' "$prefix/share/mime/globs2"
grep -q '\*\.trk' "$prefix/share/mime/globs2"
grep -q 'application/x-zandolo-track+json' "$prefix/share/mime/globs2"
# The magic entry must hold the bytes T R K 0xF2 at offset 0.
printf 'TRK\362' > "$prefix/expected-magic"
grep -q "$(cat "$prefix/expected-magic")" "$prefix/share/mime/magic"

# Software centres: the metainfo alone, then with the desktop entry it launches beside it.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/zandolo-track" --version)
version=${version#zandolo-track }
metainfo=$prefix/share/metainfo/org.zandolo.studio.metainfo.xml
appstreamcli validate --no-net --pedantic "$metainfo" >/dev/null
appstreamcli validate-tree --no-net --pedantic "$prefix" >/dev/null
grep -q "<release version=\"$version\"" "$metainfo"
grep -q '<launchable type="desktop-id">org.zandolo.studio.desktop</launchable>' "$metainfo"

# Both programs answer without a display, on standard output, with the project's version.
no_display() { env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$@"; }
test "$(no_display "$prefix/bin/zandolo-studio" --version)" = "zandolo-studio $version"
no_display "$prefix/bin/zandolo-studio" --help | grep -q '^usage: zandolo-studio'
no_display "$prefix/bin/zandolo-track" --help | grep -q '^usage: zandolo-track'

# Thumbnails: the thumbnailer's own Exec line, run on the examples with no display, gives a PNG
# SIZE pixels on its longer side; a file that fails to load gives status 1 and no picture.
thumbnailer=$prefix/share/thumbnailers/zandolo-track.thumbnailer
grep -qx 'TryExec=zandolo-track' "$thumbnailer"
grep -qx 'MimeType=application/x-zandolo-trk;application/x-zandolo-track+json;' "$thumbnailer"
exec_line=$(sed -n 's/^Exec=//p' "$thumbnailer")
thumbnail() {  # IN OUT SIZE, substituted for %i %o %s as a file manager does
  command=$(printf '%s\n' "$exec_line" | sed "s|%i|'$1'|; s|%o|'$2'|; s|%s|$3|")
  no_display PATH="$prefix/bin:$PATH" sh -c "$command"
}
png_size() {  # "WIDTH HEIGHT" from the PNG's header
  test "$(od -An -c -j1 -N3 "$1" | tr -d ' ')" = PNG
  od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8}'
}
for track in "$examples/example.trk" "$examples/example.json"; do
  for size in 128 256; do
    picture=$prefix/thumbnail-$size.png
    rm -f "$picture"
    thumbnail "$track" "$picture" "$size"
    set -- $(png_size "$picture")
    longer=$(($1 > $2 ? $1 : $2))
    test "$longer" -eq "$size"
    test "$1" -gt 1 && test "$2" -gt 1
  done
done
printf 'TRK\362\003' >"$prefix/broken.trk"
for bad in "$prefix/missing.trk" "$prefix/broken.trk"; do
  status=0
  thumbnail "$bad" "$prefix/bad.png" 128 2>/dev/null || status=$?
  test "$status" -eq 1
  test ! -e "$prefix/bad.png"
done

# Man pages: they format without a warning and carry the version.
for page in zandolo-track zandolo-studio; do
  file=$prefix/share/man/man1/$page.1.gz
  warnings=$(gzip -dc "$file" | groff -man -ww -z 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page.1: $warnings" >&2
    exit 1
  fi
  MANWIDTH=80 man -l "$file" 2>&1 >/dev/null | (! grep .)
  MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q "Zandolo Studio $version"
done
MANWIDTH=80 man -l "$prefix/share/man/man1/zandolo-track.1.gz" 2>/dev/null | grep -q '^ *thumbnail IN OUT.png SIZE'

# Completion: commands, then only tracks and folders after a command that loads.
completion=$prefix/share/bash-completion/completions/zandolo-track
mkdir "$prefix/completion-dir" "$prefix/completion-dir/folder"
touch "$prefix/completion-dir/a.trk" "$prefix/completion-dir/b.json" "$prefix/completion-dir/c.png"
complete_words() {  # the words offered for the command line "$@", the last word being completed
  (cd "$prefix/completion-dir" && bash -c '
    . "$0"
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    _zandolo_track
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' "$completion" "$@")
}
test "$(complete_words zandolo-track th)" = "thumbnail "
test "$(complete_words zandolo-track info '')" = "a.trk b.json folder "
test "$(complete_words zandolo-track render a.trk -o '')" = "c.png folder "
test "$(complete_words zandolo-track render a.trk --fi)" = "--fit "
test "$(complete_words zandolo-track convert a.trk --f)" = "--force "
echo "desktop files: ok"
