#!/usr/bin/env bash
# check_seam.sh BUILD_DIR: the library makes its descriptor, mapping and clock
# calls only through its OS-adaptation unit (log/osa.cpp), the graphics
# allocator stand-in that reaches the kernel on its behalf only through its
# descriptor-call unit (descriptor_calls.cpp), where the device simulator
# installs itself; the library carries nothing of the simulator.
set -euo pipefail
dir=${1:?usage: check_seam.sh BUILD_DIR}
library=$dir/camera_buffer/libcamera_buffer.so
object_dirs=("$dir/camera_buffer/CMakeFiles/camera_buffer_objects.dir" "$dir/platform/gralloc/CMakeFiles/platform_gralloc.dir")
syscalls='open|openat|open64|__open_2|__open64_2|__openat_2|ioctl|mmap|mmap64|munmap|close'
syscalls+='|poll|ppoll|__poll_chk|fcntl|fcntl64|fstat|fstat64|__fxstat|__fxstat64|lseek|lseek64|dup|dup2|dup3|clock_gettime|__clock_gettime'
syscalls+='|dlopen|dlsym|dlclose|dlerror|realpath'

if [ ! -f "$library" ]; then
  echo "check_seam: no library build in $dir" >&2
  exit 1
fi

status=0
for objects in "${object_dirs[@]}"; do
  if [ ! -d "$objects" ]; then
    echo "check_seam: no objects in $objects" >&2
    exit 1
  fi
  while IFS= read -r -d '' object; do
    case "$object" in
      */log/osa.cpp.o | */descriptor_calls.cpp.o) continue ;;
    esac
    found=$(nm -u "$object" | awk '{print $NF}' | sed 's/@.*//' | grep -Ex "$syscalls" || true)
    if [ -n "$found" ]; then
      echo "check_seam: ${object#"$dir"/} calls $(echo "$found" | tr '\n' ' ')directly; use Os::Osa" >&2
      status=1
    fi
  done < <(find "$objects" -name '*.o' -print0)
done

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
