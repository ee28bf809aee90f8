#!/usr/bin/env bash
# bootstrap.sh [demo]: installs the Debian packages the build needs when they
# are missing; "demo" asks only for what the library and the tool need.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=install_packages.sh
source "$root/scripts/install_packages.sh"
lists=(host)
[ "${1:-}" = "demo" ] || lists+=(host-tests)
install_package_lists "${lists[@]}"
