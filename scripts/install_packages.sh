# shellcheck shell=bash
# Sourced. install_packages PACKAGE... installs the Debian packages among
# PACKAGE... that are missing (PACKAGE:ARCH adds the architecture first), as
# root or through sudo, without recommends, waiting for a held lock; one line
# names them, apt's output goes to a log printed only on failure (then it
# returns 1). install_package_lists NAME... does the same for the packages of
# the lists scripts/packages/NAME; package_list NAME prints one.
# refresh_package_lists reads the package lists once per shell.

cambuf_package_lists=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/packages
cambuf_lists_fresh=""

package_list() {
    [[ -f $cambuf_package_lists/$1 ]] || { echo "install_packages: no package list $1" >&2; return 1; }
    grep -v -e '^#' -e '^$' "$cambuf_package_lists/$1"
}

install_package_lists() {
    local name packages=() list
    for name in "$@"; do
        list=$(package_list "$name") || return 1
        mapfile -t -O ${#packages[@]} packages <<<"$list"
    done
    install_packages "${packages[@]}"
}

as_root() {
    if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

refresh_package_lists() {
    [[ -z $cambuf_lists_fresh ]] || return 0
    as_root apt-get update -q=2 -o DPkg::Lock::Timeout=300 || return 1
    cambuf_lists_fresh=yes
}

install_packages() {
    local package missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [[ ${#missing[@]} -gt 0 ]] || return 0
    echo "installing ${missing[*]}" >&2
    local log status=0
    log=$(mktemp)
    install_missing "${missing[@]}" >"$log" 2>&1 || status=1
    [[ $status -eq 0 ]] || { cat "$log" >&2; echo "install_packages: ${missing[*]} did not install" >&2; }
    rm -f "$log"
    return "$status"
}

install_missing() {
    local arch
    for arch in $(printf '%s\n' "$@" | sed -n 's/^[^:]*:\(.*\)$/\1/p' | sort -u); do
        [[ $arch != "$(dpkg --print-architecture)" ]] || continue
        dpkg --print-foreign-architectures | grep -qx "$arch" && continue
        as_root dpkg --add-architecture "$arch" || return 1
        # The lists read so far have none of the new architecture's packages.
        cambuf_lists_fresh=""
    done
    refresh_package_lists || return 1
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q=2 -o DPkg::Lock::Timeout=300 \
        --no-install-recommends "$@"
}
