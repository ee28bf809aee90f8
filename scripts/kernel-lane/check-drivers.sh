#!/usr/bin/env bash
# check-drivers.sh CONSOLE ARCH: the real drivers' steps of the guest (v4l2,
# drm) ended with rc=0, and no driver was missing but those this
# architecture's kernel lacks; prints their format table, loop back, imports
# and fence waits, and every failure, each naming its case.
set -euo pipefail
console=$1
arch=$2
# The x86 lane's stock kernel has no vkms, and its vivid takes no contiguous
# instance (a system-heap buffer is too small a chunk there); arm64's kernel
# has both.
case $arch in
    x86_64) absent_allowed='^(vkms: not in this guest|contiguous device: none in this guest)' ;;
    *) absent_allowed='^$' ;;
esac
bad=0
for step in v4l2 drm; do
    text=$(awk -v name="$step" '$0 == "@@lane begin " name { on = 1; next }
                                index($0, "@@lane end " name " ") == 1 { on = 0 }
                                on' "$console")
    rc=$(sed -n "s/^@@lane end $step rc=//p" "$console")
    if [[ -z $rc ]]; then
        printf 'kernel-lane:   %-16s FAILED: no result on the console\n' "$step"
        bad=1
    elif [[ $rc != 0 ]]; then
        printf 'kernel-lane:   %-16s FAILED: rc=%s\n' "$step" "$rc"
        bad=1
    fi
    grep -E '^(\||FAILED |not captured|loop back|contiguous|vgem|vkms)' <<<"$text" | sed "s/^/kernel-lane:   $(printf '%-16s' "$step") /" || true
    while IFS= read -r absent; do
        printf 'kernel-lane:   %-16s FAILED: a driver missing on %s: %s\n' "$step" "$arch" "$absent"
        bad=1
    done < <(grep -E '(not|none) in this guest' <<<"$text" | grep -Ev "$absent_allowed" || true)
done
exit $bad
