#!/usr/bin/env bash
# install_packages_test.sh: scripts/install_packages.sh against stand-ins of
# apt-get, dpkg, dpkg-query, sudo and id that keep their state in a scratch
# folder, so that no package is installed and the calls can be read back.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() {
    local what=$1
    shift
    if ! "$@"; then
        echo "FAILED: $what" >&2
        failures=$((failures + 1))
    fi
}

mkdir "$work/bin"
cat >"$work/bin/id" <<'STUB'
#!/bin/sh
echo "$FAKE_UID"
STUB
cat >"$work/bin/sudo" <<'STUB'
#!/bin/sh
echo "sudo $*" >>"$FAKE/calls"
exec "$@"
STUB
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
package=$(eval echo "\${$#}")
grep -qx "$package" "$FAKE/installed" 2>/dev/null || exit 1
printf 'install ok installed'
STUB
cat >"$work/bin/dpkg" <<'STUB'
#!/bin/sh
case $1 in
    --print-architecture) echo amd64 ;;
    --print-foreign-architectures) cat "$FAKE/foreign" 2>/dev/null ;;
    --add-architecture) echo "dpkg $*" >>"$FAKE/calls"; echo "$2" >>"$FAKE/foreign" ;;
esac
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >>"$FAKE/calls"
echo "apt's own chatter"
[ "$DEBIAN_FRONTEND" = noninteractive ] || [ "$2" != install ] || { echo "asked a question"; exit 1; }
for word in "$@"; do
    case $word in
        broken) echo "E: Unable to locate package broken"; exit 100 ;;
        -* | install | update) ;;
        *) echo "$word" >>"$FAKE/installed" ;;
    esac
done
STUB
chmod +x "$work/bin"/*

# Runs the commands in a fresh shell with the function sourced; FAKE_UID the
# user's id. Leaves out, err and status.
run() {
    local uid=$1
    shift
    rm -rf "$work/state" && mkdir "$work/state"
    printf '%s\n' cmake >"$work/state/installed"
    PATH="$work/bin:$PATH" FAKE="$work/state" FAKE_UID=$uid \
        bash -c "source '$root/scripts/install_packages.sh'; $*" >"$work/out" 2>"$work/err"
    status=$?
}
calls() { if [ -e "$work/state/calls" ]; then grep -c -- "$1" "$work/state/calls" || true; else echo 0; fi; }

run 1000 'install_packages cmake'
check "an installed package asks apt nothing" [ ! -e "$work/state/calls" ]
check "an installed package prints nothing" [ ! -s "$work/out" ] && [ ! -s "$work/err" ]
check "an installed package succeeds" [ "$status" -eq 0 ]

run 1000 'install_packages cmake libfoo-dev libbar-dev:arm64 && install_packages libbaz-dev'
check "missing packages succeed" [ "$status" -eq 0 ]
check "a foreign architecture is added once" [ "$(calls '^dpkg --add-architecture arm64')" -eq 1 ]
check "the lists are read once per shell" [ "$(calls '^apt-get update')" -eq 1 ]
check "each install call names its missing package" [ "$(calls '^apt-get install')" -eq 2 ]
check "an install names only the missing packages, without recommends" \
    grep -q -- "apt-get install -y -q=2 -o DPkg::Lock::Timeout=300 --no-install-recommends libfoo-dev libbar-dev:arm64$" \
    "$work/state/calls"
check "every apt call waits for a held lock" [ "$(calls 'apt-get .*Lock::Timeout=300')" -eq "$(calls 'apt-get')" ]
check "a user who is not root goes through sudo" [ "$(calls '^sudo')" -eq $(($(calls '^apt-get') + $(calls '^dpkg'))) ]
check "one line names what is installed" grep -qx "installing libfoo-dev libbar-dev:arm64" "$work/err"
check "apt's output is kept out of sight" bash -c "! grep -q chatter '$work/out' '$work/err'"

run 1000 'install_packages libfoo-dev && install_packages libbar-dev:arm64'
check "a newly added architecture reads the lists again" [ "$(calls '^apt-get update')" -eq 2 ]

run 0 'install_packages libfoo-dev'
check "root installs without sudo" [ "$(calls '^sudo')" -eq 0 ] && [ "$(calls '^apt-get install')" -eq 1 ]

run 1000 'install_packages libfoo-dev broken; echo "returned $?"'
check "a failed install returns 1" grep -qx "returned 1" "$work/out"
check "a failed install shows apt's log" grep -q "E: Unable to locate package broken" "$work/err"
check "a failed install names the packages" grep -q "libfoo-dev broken did not install" "$work/err"

run 1000 'install_package_lists host host-tests'
expected=$(grep -hv -e '^#' -e '^$' -e '^cmake$' "$root/scripts/packages/host" "$root/scripts/packages/host-tests" | tr '\n' ' ')
check "a list's packages install as named" grep -q -- "--no-install-recommends ${expected% }$" "$work/state/calls"

run 1000 'install_package_lists host nosuch; echo "returned $?"'
check "a list that is not there fails" grep -qx "returned 1" "$work/out"
check "a list that is not there is named" grep -q "no package list nosuch" "$work/err"
check "a list that is not there installs nothing" [ "$(calls '^apt-get install')" -eq 0 ]

if [ "$failures" -ne 0 ]; then
    echo "install_packages_test: $failures checks failed" >&2
    exit 1
fi
echo "install_packages_test: ok"
