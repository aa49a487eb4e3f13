#!/usr/bin/env bash
# Hostile track files through zandolo-track under an address-space limit and a timeout. Each run
# must end as its row says: a track (exit 0, nothing on standard error) or exactly one error line
# (exit 1) matching the row's pattern; never a signal, a hang or a read that runs away. Prints a
# row per run with its time and peak memory.
#   usage: hostile_inputs.sh ZANDOLO_TRACK
#   HOSTILE_LIMITS="167772160 536870912"  the RLIMIT_AS values tried (160 MiB and up)
set -uo pipefail

tool=$(realpath "$1")
read -r -a limits <<<"${HOSTILE_LIMITS:-167772160 536870912}"
seconds_each=10
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zandolo-hostile-XXXXXX")
trap 'chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

# Every file is made here; none comes from elsewhere.
python3 - <<'EOF'
import struct

def trk(features=b"", after=b""):
    return b"TRK\xf2" + bytes([1]) + struct.pack("<H", len(features)) + features + after

open("empty.trk", "wb").close()
open("empty.json", "wb").close()
# 27 bytes claiming 4,000,000,000 lines.
open("claims_lines.trk", "wb").write(trk(after=struct.pack("<ddI", 0, 0, 4_000_000_000)))
# A song name whose length says 2^60, in seven-bit groups.
open("claims_song.trk", "wb").write(trk(b"SONGINFO", bytes([0x80] * 8 + [0x10])))
open("claims_duration.json", "w").write('{"version":"6.2","duration":1152921504606846976}')
open("title_50mb.json", "w").write('{"version":"6.2","label":"' + "t" * 50_000_000 + '"}')
open("version_50mb.json", "w").write('{"version":"' + "v" * 50_000_000 + '"}')
open("escapes.json", "w").write(r'{"version":"6.2","label":"\u001b]0;pwned\u0007\u001b[2J"}')
# Skipped values may nest deeper than any track does.
open("deep.json", "w").write('{"version":"6.2","x":' + "[" * 1_000_000 + "]" * 1_000_000 + "}")
# A million standard lines, each 37 bytes: kind, ID, two points.
count = 1_000_000
line = struct.Struct("<Bi4d")
body = b"".join(line.pack(1, i, i * 2.0, 0.0, i * 2.0 + 1.0, 1.0) for i in range(count))
open("lines_1m.trk", "wb").write(trk(after=struct.pack("<ddI", 0, 0, count) + body))
EOF
mkdir folder.trk
mkfifo fifo.trk fed.trk left.trk
ln -s /dev/zero zero.trk
ln -s /dev/zero zero.json
truncate -s 5G sparse_5g.trk
echo "TRK" >unreadable.trk
chmod 000 unreadable.trk

failed=0
runs=0
printf '%-20s %-5s %9s %4s %7s %8s  %s\n' case cmd RLIMIT_AS exit seconds peak_MiB "standard error"

# check NAME FILE EXPECT [PATTERN [LIMITS]]: EXPECT is track, fail (one line matching PATTERN),
# either (a track, or one line matching PATTERN: what fits depends on the limit), or waits (for
# a writer, as cat does, until the timeout ends it). LIMITS "first" runs only the smallest limit,
# for files whose cost grows with it. A command in $feed runs beside each run, as a writer.
check() {
  local name=$1 file=$2 expect=$3 pattern=${4:-} which=${5:-all}
  local command limit
  for command in info dump; do
    for limit in "${limits[@]}"; do
      # dump loads as info does; one limit is enough to see it print nothing half-way.
      if [ "$command" = dump ] || [ "$which" = first ]; then
        [ "$limit" != "${limits[0]}" ] && continue
      fi
      run_one "$name" "$command" "$limit" "$file" "$expect" "$pattern"
    done
  done
}

run_one() {
  local name=$1 command=$2 limit=$3 file=$4 expect=$5 pattern=$6
  local status verdict=ok seconds=- peak=- lines timeout_s=$seconds_each
  local feeder=
  [ "$expect" = waits ] && timeout_s=1
  if [ -n "${feed:-}" ]; then
    (eval "$feed") &
    feeder=$!
  fi
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -o usage -f '%e %M' timeout -s KILL "$timeout_s" \
      prlimit --as="$limit" "$tool" "$command" "$file" >out 2>err
    status=$?
    # /usr/bin/time adds a line of its own when the command fails; the last line is ours.
    read -r seconds peak < <(tail -n 1 usage)
    peak=$((peak / 1024))
  else
    timeout -s KILL "$timeout_s" prlimit --as="$limit" "$tool" "$command" "$file" >out 2>err
    status=$?
  fi
  [ -n "$feeder" ] && kill "$feeder" 2>/dev/null  # a writer the tool never met
  lines=$(wc -l <err)
  case "$expect:$status" in
    track:0 | either:0) [ "$lines" -eq 0 ] || verdict="printed to standard error" ;;
    fail:1 | either:1)
      if [ "$lines" -ne 1 ]; then
        verdict="$lines lines on standard error"
      elif ! grep -Eq -- "$pattern" err; then
        verdict="error line does not match /$pattern/"
      fi
      ;;
    waits:137) ;;
    *:137) verdict="killed: no end within ${timeout_s} s" ;;
    *) verdict="exit $status, expected $expect" ;;
  esac
  if [ "$command" = info ] && LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' out err; then
    verdict="control characters reached the terminal"
  fi
  runs=$((runs + 1))
  printf '%-20s %-5s %9s %4s %7s %8s  %s\n' "$name" "$command" "$limit" "$status" "$seconds" \
    "$peak" "$(head -c 90 err | head -n 1)"
  if [ "$verdict" != ok ]; then
    failed=$((failed + 1))
    echo "  FAILED: $verdict"
  fi
}

check "0-byte .trk" empty.trk fail 'TrkParsing\(Other\(EndOfData'
check "0-byte .json" empty.json fail 'JsonParsing\('
check "4e9 lines claimed" claims_lines.trk fail 'TrkParsing\(Other\(EndOfData'
check "2^60 song length" claims_song.trk fail 'TrkParsing\(Other\(EndOfData'
check "2^60 duration" claims_duration.json fail 'JsonParsing\('
check "50 MB title" title_50mb.json either 'out of memory'
check "50 MB version" version_50mb.json fail 'UnsupportedGridVersion|out of memory'
check "escapes in title" escapes.json track
check "1M-deep skipped" deep.json either 'out of memory'
check "directory x.trk" folder.trk fail 'IO error occurred on load: is a directory$'
# A FIFO is read as a stream, as cat reads it: until its writer closes it, however long that
# takes. The studio's loads can be stopped meanwhile; the tool's ends with its caller.
check "FIFO, no writer" fifo.trk waits '' first
feed="exec 3>left.trk"
check "FIFO, writer left" left.trk fail 'TrkParsing\(Other\(EndOfData'
feed="exec cat claims_lines.trk >fed.trk"
check "FIFO, fed 27 bytes" fed.trk fail 'TrkParsing\(Other\(EndOfData'
feed=
# Reading stops at half the address space: a bigger limit would only cost time.
check "/dev/zero as .trk" zero.trk fail 'IO error occurred on load: (file too large|out of memory)$' first
check "/dev/zero as .json" zero.json fail 'IO error occurred on load: (file too large|out of memory)$' first
check "5 GB sparse .trk" sparse_5g.trk fail 'IO error occurred on load: file too large$'
if [ "$(id -u)" -ne 0 ]; then  # root reads a file whatever its mode
  check "unreadable file" unreadable.trk fail 'IO error occurred on load: permission denied$'
else
  echo "unreadable file: skipped, running as root"
fi
limits=(170000000 "${limits[@]:1}")
check "1M-line .trk" lines_1m.trk track

echo "$runs runs, $failed failed"
[ "$failed" -eq 0 ]
