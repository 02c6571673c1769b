#!/bin/sh
# Every C++ file of the tree is as clang-format writes it (the tree's .clang-format); `make
# format` rewrites them. The files are git's where the tree is a clone, else every .cpp and .h
# outside build/.
#
#   tests/format_test.sh SOURCE_DIR CLANG_FORMAT
cd "$1" || exit 1
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.cpp' '*.h'
else
  find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0
fi | xargs -0 "$2" --dry-run -Werror
