#!/usr/bin/env bash
# check_exports.sh BUILD_DIR VERSION_NODE: the shared library exports its
# public symbols and nothing else: each under VERSION_NODE, none of the
# standard library's instantiations or the linker's section bounds, and each
# declared by a public header (camera_buffer/include/, installed as
# include/camera_buffer/): a class by its definition there, a member by the
# class's header, a function or variable of a namespace by some header.
# Prints the count it checked.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:?usage: check_exports.sh BUILD_DIR VERSION_NODE}
node=${2:?usage: check_exports.sh BUILD_DIR VERSION_NODE}
library=$dir/camera_buffer/libcamera_buffer.so
headers=$root/camera_buffer/include
namespaces='HalCamera|HalCamera::Os|HalCamera::CacheLine|zk'
# Mangled names of the standard library's entities (functions, typeinfo,
# vtables, their local statics and guards) and the linker's section bounds.
not_ours='^(_Z(Z|GVZ?)?(T[VIS])?N?K?(St|9__gnu_cxx)|__(start|stop)_)'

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
# The version node itself is an absolute symbol of its own name.
names=$(awk -v node="$node" '$2 != "A" || $3 != node {print $3}' <<<"$symbols")
while IFS= read -r name; do
  if [[ $name != *"@@$node" ]]; then
    echo "check_exports: $(c++filt "$name") is exported outside the version node $node" >&2
    missing=$((missing + 1))
  elif [[ $name =~ $not_ours ]]; then
    echo "check_exports: $(c++filt "${name%@@*}") is not the library's own" >&2
    missing=$((missing + 1))
  fi
done <<<"$names"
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
done < <(sed 's/@@.*//' <<<"$names" | grep -vE "$not_ours" | c++filt)

# An empty list would pass every check.
if [ "$checked" -eq 0 ]; then
  echo "check_exports: no exported symbol read from $library" >&2
  exit 1
fi

if [ "$missing" -ne 0 ]; then
  echo "check_exports: $missing of $checked exported symbols of $(basename "$library") are not the public ones under $node" >&2
  exit 1
fi
echo "check_exports: $checked exported symbols of $(basename "$library"), each under $node and declared by a public header"
