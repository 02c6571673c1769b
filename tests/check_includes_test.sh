#!/usr/bin/env bash
# The check of relative includes passes includes that stay in their module, however they climb
# within it, and fails on each way out of one, added alone: to another module's file, from a
# subfolder, to a folder beside the tree, in angle brackets, spaced out.
#
#   tests/check_includes_test.sh CHECK   (run in the build tree, where it works)
set -euo pipefail
. "$(dirname "$0")/each_case.sh"
check=$1
dir=$(mktemp -d "$PWD/check-includes.XXXXXX")
trap 'rm -rf "$dir"' EXIT

mkdir -p "$dir/a/x86" "$dir/a/include/a" "$dir/b"
touch "$dir/CMakeLists.txt" "$dir/a/CMakeLists.txt" "$dir/b/CMakeLists.txt" "$dir/a/own.h" \
  "$dir/b/internal.h"
write_good() {
  printf '#include "../own.h"\n#include "../x86/../own.h"\n#include "a/a.h"\n#include <vector>\n' \
    >"$dir/a/x86/f.cpp"
  printf '#include "../own.h"\n' >"$dir/a/include/a/a.h"
  printf '#include "a/a.h"\n' >"$dir/main.cpp"
}

write_good
"$check" "$dir" >/dev/null || { echo "includes within their modules reported"; exit 1; }

leaving=(
  'a/x86/f.cpp|#include "../../b/internal.h"'
  'a/include/a/a.h|#include "../../../b/internal.h"'
  'a/x86/f.cpp|#include "../x86/../../b/internal.h"'
  'main.cpp|#include "../beside.h"'
  'a/x86/f.cpp|#include <../b/internal.h>'
  'a/x86/f.cpp|  #  include"../../b/internal.h"'
)
each_case_goes_noticed "$check" "$dir" "${leaving[@]}"
