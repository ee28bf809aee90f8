#!/usr/bin/env bash
# check_abi_members.sh PROGRAM LIBRARY VERSION_NODE: PROGRAM (the exported
# members taken through the public headers) references every function and
# variable LIBRARY exports, each under VERSION_NODE. Class data the compiler
# emits (typeinfo, vtables) is left to check_exports.sh.
set -euo pipefail
program=${1:?usage: check_abi_members.sh PROGRAM LIBRARY VERSION_NODE}
library=${2:?usage: check_abi_members.sh PROGRAM LIBRARY VERSION_NODE}
node=${3:?usage: check_abi_members.sh PROGRAM LIBRARY VERSION_NODE}

# Read first: nm failing inside a pipeline would leave nothing to compare.
exported=$(nm -D --defined-only "$library")
# A variable is taken by a copy in the program, defined there under the node.
taken=$(nm -D "$program")
members=$(awk '$2 != "A" {print $3}' <<<"$exported" | { grep -v '^_ZT[VIS]' || true; } | sed "s/@@$node\$//" | sort)
references=$(awk '{print $NF}' <<<"$taken" | sed -n "s/@$node\$//p" | sort)
if [ -z "$members" ]; then
  echo "check_abi_members: no exported member read from $library" >&2
  exit 1
fi

missing=$(comm -23 <(echo "$members") <(echo "$references"))
if [ -n "$missing" ]; then
  echo "check_abi_members: $(basename "$program") does not take these exports of $(basename "$library"):" >&2
  c++filt <<<"$missing" >&2
  exit 1
fi
echo "check_abi_members: $(wc -l <<<"$members") exported members, each taken through the public headers"
