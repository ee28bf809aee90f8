#!/usr/bin/env bash
# bootstrap.sh [demo]: installs the Debian packages the build needs when they
# are missing; "demo" asks only for what the library and the tool need.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=install_packages.sh
source "$root/scripts/install_packages.sh"
mapfile -t packages < <(package_list host)
[ "${1:-}" = "demo" ] || mapfile -t -O ${#packages[@]} packages < <(package_list host-tests)
install_packages "${packages[@]}"
