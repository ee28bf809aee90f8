#!/usr/bin/env bash
# bootstrap.sh [demo]: installs the Debian packages the build needs when they
# are missing; "demo" asks only for what the library and the tool need.
set -euo pipefail
packages=(cmake g++ make pkg-config libjsoncpp-dev libpng-dev)
[ "${1:-}" = "demo" ] || packages+=(libgtest-dev libgmock-dev libbenchmark-dev libexpat1-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
for package in "${missing[@]}"; do
  echo "installing $package"
done
log=$(mktemp)
if ! { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"
