#!/usr/bin/env bash
# room_graph.sh [LIBRARY_DIR]: the rooms of the library and which rooms each
# one includes, printed lowest layer first; exits non-zero, naming the rooms
# and an include of each step, when the includes go round in a cycle.
# A room is a folder below camera_buffer/. The top folder holds both the
# records every other room reads and the buffer and facade that read every
# other room, so each of its files is in the room of its name: usage.h and
# usage.cpp are the room "usage". Two sources are rooms of their own, above
# their headers, because the folders put what they call above what they
# define: the buffer object's (it lays itself out and registers with the
# monitor, which reads buffer.h) and the camera buffer's (it makes its
# serializer, in adapter/, whose handle adapter reads camera_buffer.h).
# An include is resolved as the compiler does: the including file's folder,
# then camera_buffer/, then camera_buffer/include/; others (platform, system,
# generated) are outside the library and left out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
library=$(cd "${1:-$root/camera_buffer}" && pwd)

own_rooms=" buffer.cpp camera_buffer.cpp "

room_of() {
  local path=$1 dir
  dir=$(dirname "$path")
  if [ "$dir" != . ]; then
    echo "$dir/"
  elif [[ "$own_rooms" == *" $path "* ]]; then
    echo "$path"
  else
    echo "${path%%.*}"
  fi
}

# One line per include inside the library: "from-room to-room file include".
edges=$(
  cd "$library"
  files=$(find . \( -name '*.h' -o -name '*.cpp' -o -name '*.h.in' \) -printf '%P\n' | sort)
  if [ -z "$files" ]; then
    echo "room_graph: no sources in $library" >&2
    exit 1
  fi
  for file in $files; do
    from=$(room_of "$file")
    { grep -E '^#include "[^"]+"' "$file" || true; } | sed -E 's/^#include "([^"]+)".*/\1/' | while read -r include; do
      target=""
      for candidate in "$(dirname "$file")/$include" "$include" "include/$include"; do
        if [ -f "$candidate" ]; then
          target=$(realpath --relative-to=. "$candidate")
          break
        fi
      done
      if [ -n "$target" ]; then
        to=$(room_of "$target")
        if [ "$from" != "$to" ]; then
          echo "$from $to $file $include"
        fi
      fi
    done
  done
)
# No edge at all means no include resolved, not a library without layers.
if [ -z "$edges" ]; then
  echo "room_graph: no include between the library's rooms resolved" >&2
  exit 1
fi

# Rooms are listed in name order first, so that each layer prints the same way every time.
rooms=$(awk '{ print $1; print $2 }' <<<"$edges" | sort -u)
{ sed 's/^/room /' <<<"$rooms"; echo "$edges"; } | awk '
  $1 == "room" { name[++total] = $2; next }
  {
    if (!(($1, $2) in edge)) {
      edge[$1, $2] = $3 " includes " $4
      out[$1] = out[$1] " " $2
    }
  }
  # A room is placed when every room it includes is in a layer below: layer 0 includes none.
  END {
    placed = 0
    for (layer = 0; placed < total; ++layer) {
      line = ""
      count = 0
      for (k = 1; k <= total; ++k) {
        n = name[k]
        if (n in layerOf) continue
        ready = 1
        split(out[n], targets, " ")
        for (i in targets) if (!(targets[i] in layerOf)) { ready = 0; break }
        if (ready) { current[++count] = n; line = line " " n }
      }
      if (count == 0) break
      for (c = 1; c <= count; ++c) layerOf[current[c]] = layer
      placed += count
      printf "layer %d:%s\n", layer, line
    }
    if (placed == total) exit 0
    # What is left includes itself through others: walk from any of it until a room repeats.
    for (k = 1; k <= total; ++k) if (!(name[k] in layerOf)) { at = name[k]; break }
    step = 0
    while (!(at in seen)) {
      seen[at] = ++step
      order[step] = at
      split(out[at], targets, " ")
      for (i in targets) if (!(targets[i] in layerOf)) { via[at] = targets[i]; break }
      at = via[at]
    }
    print "room_graph: the includes go round a cycle:" > "/dev/stderr"
    for (s = seen[at]; s <= step; ++s) {
      from = order[s]
      printf "  %s -> %s (%s)\n", from, via[from], edge[from, via[from]] > "/dev/stderr"
    }
    exit 1
  }
'
