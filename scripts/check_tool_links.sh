#!/usr/bin/env bash
# check_tool_links.sh PROGRAM ARCHIVE: PROGRAM (cambuf) runs on the shared
# library and the shared simulator it is installed beside, and defines none
# of the symbols of the library's static ARCHIVE (a copy would hold
# singletons of its own).
set -euo pipefail
tool=${1:?usage: check_tool_links.sh PROGRAM ARCHIVE}
archive=${2:?usage: check_tool_links.sh PROGRAM ARCHIVE}
for file in "$tool" "$archive"; do
  [ -f "$file" ] || { echo "check_tool_links: no $file" >&2; exit 1; }
done

# Read first: a failing readelf or nm inside a pipeline would leave nothing to check.
dynamic=$(readelf -d "$tool")
status=0
for needed in libcamera_buffer.so libcamera_buffer_devsim.so; do
  if ! grep -q "Shared library: \[$needed\." <<<"$dynamic"; then
    echo "check_tool_links: $(basename "$tool") does not link $needed" >&2
    status=1
  fi
done

library=$(nm --defined-only "$archive")
own=$(nm --defined-only "$tool")
# The library's strong definitions; in the program a hidden one turns local.
definitions=$(awk 'NF == 3 && $2 ~ /^[TDBR]$/ {print $3}' <<<"$library" | sort -u)
[ -n "$definitions" ] || { echo "check_tool_links: no definition read from $archive" >&2; exit 1; }
copied=$(comm -12 <(echo "$definitions") <(awk 'NF == 3 && $2 ~ /^[TtDdBbRr]$/ {print $3}' <<<"$own" | sort -u))
if [ -n "$copied" ]; then
  echo "check_tool_links: $(basename "$tool") defines $(wc -l <<<"$copied") symbols of the library itself, among them:" >&2
  head -5 <<<"$copied" | c++filt >&2
  status=1
fi
[ "$status" -ne 0 ] || echo "check_tool_links: $(basename "$tool") runs on the shared libraries and defines none of the library's symbols"
exit $status
