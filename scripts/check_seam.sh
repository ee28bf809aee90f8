#!/usr/bin/env bash
# check_seam.sh BUILD_DIR: the library reaches the kernel only through its
# OS-adaptation unit, and carries nothing of the host device simulator.
set -euo pipefail
dir=${1:?usage: check_seam.sh BUILD_DIR}
objects=$dir/camera_buffer/CMakeFiles/camera_buffer.dir
library=$dir/camera_buffer/libcamera_buffer.so
syscalls='open|openat|open64|__open_2|__open64_2|__openat_2|ioctl|mmap|mmap64|munmap|close|dlopen|dlsym|dlclose|dlerror|realpath'

if [ ! -d "$objects" ] || [ ! -f "$library" ]; then
  echo "check_seam: no library build in $dir" >&2
  exit 1
fi

status=0
while IFS= read -r -d '' object; do
  case $object in
    */log/osa.cpp.o) continue ;;
  esac
  found=$(nm -u "$object" | awk '{print $NF}' | sed 's/@.*//' | grep -Ex "$syscalls" || true)
  if [ -n "$found" ]; then
    echo "check_seam: ${object#"$objects"/} calls $(echo "$found" | tr '\n' ' ')directly; use Os::Osa" >&2
    status=1
  fi
done < <(find "$objects" -name '*.o' -print0)

simulator=$(nm -D -C "$library" | grep 'DevSim' || true)
if [ -n "$simulator" ]; then
  echo "check_seam: $library contains simulator symbols:" >&2
  echo "$simulator" >&2
  status=1
fi

if [ "$status" -eq 0 ]; then
  echo "check_seam: ok"
fi
exit $status
