#!/usr/bin/env bash
# check_exports.sh BUILD_DIR: every symbol the shared library exports is
# declared by a public header (camera_buffer/include/, installed as
# include/camera_buffer/): a class by its definition there, a member by the
# class's header, a function or variable of a namespace by some header. The
# standard library's own instantiations, the linker's section bounds and the
# sanitizers' markers are exported by their own rules and are left out.
# Prints the count it checked.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:?usage: check_exports.sh BUILD_DIR}
library=$dir/camera_buffer/libcamera_buffer.so
headers=$root/camera_buffer/include
namespaces='HalCamera|HalCamera::Os|HalCamera::CacheLine|zk'
# Mangled names of the standard library's entities (functions, typeinfo,
# vtables, their local statics and guards), the linker's section bounds and
# the sanitizers' markers.
not_ours='^(_Z(Z|GVZ?)?(T[VIS])?N?K?(St|9__gnu_cxx)|__(start|stop)_|__odr_asan)'

if [ ! -f "$library" ]; then
  echo "check_exports: no library build in $dir" >&2
  exit 1
fi

# The header defining class name (the last part of a qualified name), if any.
class_header() {
  grep -lE "^(class|struct) (CAMERA_BUFFER_EXPORT )?$1\b" "$headers"/*.h | head -1 || true
}

# Read first: nm failing inside the loop's input would leave nothing to check.
symbols=$(nm -D --defined-only "$library")
missing=0
checked=0
while IFS= read -r symbol; do
  checked=$((checked + 1))
  entity=${symbol//\[abi:cxx11\]/}
  entity=${entity#non-virtual thunk to }
  entity=${entity#virtual thunk to }
  entity=${entity#guard variable for }
  case "$entity" in
    "typeinfo name for "* | "typeinfo for "* | "vtable for "* | "VTT for "*)
      class=${entity##* for }
      header=$(class_header "${class##*::}")
      [ -n "$header" ] && continue
      ;;
    *)
      qualified=${entity%%(*}
      name=${qualified##*::}
      scope=${qualified%::*}
      [ "$scope" = "$qualified" ] && scope=
      if [ -z "$scope" ] || [[ "$scope" =~ ^($namespaces)$ ]]; then
        grep -qE "\b$name\b" "$headers"/*.h && continue
      else
        header=$(class_header "${scope##*::}")
        [ -n "$header" ] && grep -qE "\b$name\b" "$header" && continue
      fi
      ;;
  esac
  echo "check_exports: no public header declares $symbol" >&2
  missing=$((missing + 1))
done < <(awk '{print $3}' <<<"$symbols" | grep -vE "$not_ours" | c++filt)

# An empty list would pass every check.
if [ "$checked" -eq 0 ]; then
  echo "check_exports: no exported symbol read from $library" >&2
  exit 1
fi

if [ "$missing" -ne 0 ]; then
  echo "check_exports: $missing of $checked exported symbols of $(basename "$library") have no public header" >&2
  exit 1
fi
echo "check_exports: $checked exported symbols of $(basename "$library"), each declared by a public header"
