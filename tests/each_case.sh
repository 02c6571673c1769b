# Sourced by the tests of the tree's checks. each_case_goes_noticed CHECK DIR CASE...: for each
# case, "FILE|LINE", writes the good tree again (the caller's write_good), appends the line alone
# to DIR/FILE, and runs CHECK on DIR, which must fail. Prints each case that went unnoticed, and
# returns 1 if there was any.
each_case_goes_noticed() {
  local check=$1 dir=$2 case failed=0
  shift 2
  for case in "$@"; do
    write_good
    printf '%s\n' "${case#*|}" >>"$dir/${case%%|*}"
    if "$check" "$dir" >/dev/null; then
      echo "went unnoticed: ${case%%|*}: ${case#*|}"
      failed=1
    fi
  done
  return "$failed"
}
