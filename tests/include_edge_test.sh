#!/bin/sh
# Whether a file outside a module can include HEADER: with the include path that a user of every
# module gets, a file holding only `#include "HEADER"` must build (`builds`) or fail because the
# header is not found (`hidden`). A failure for any other reason fails the test, so a hidden
# header cannot pass on a broken compiler or include path.
#
#   tests/include_edge_test.sh builds|hidden HEADER COMPILER [FLAGS...]
expect=$1 header=$2
shift 2
out=$(printf '#include "%s"\n' "$header" | "$@" -fsyntax-only -x c++ - 2>&1)
status=$?
case $expect in
  builds)
    [ "$status" -eq 0 ] && exit 0
    printf '%s does not build from another module:\n%s\n' "$header" "$out" >&2
    ;;
  hidden)
    if [ "$status" -ne 0 ] && printf '%s\n' "$out" | grep -qF "$header: No such file"; then
      exit 0
    fi
    # A header of the same name outside the tree (MinGW-w64 has a schedule.h) is not ours: the
    # edge holds while no file of the tree is reached.
    root=$(cd "$(dirname "$0")/.." && pwd)
    if deps=$(printf '#include "%s"\n' "$header" | "$@" -MM -x c++ - 2>/dev/null) &&
      ! printf '%s\n' "$deps" | grep -qF "$root/"; then
      exit 0
    fi
    printf '%s is reachable from another module, or failed for another reason (status %s):\n%s\n' \
      "$header" "$status" "$out" >&2
    ;;
esac
exit 1
