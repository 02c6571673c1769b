#!/usr/bin/env bash
# The check of the documents' links passes a set of good references of every kind it reads, and
# fails on each kind of broken one, added alone: a missing file, a missing heading, a picture cut
# short.
#
#   tests/check_doc_links_test.sh CHECK   (run in the build tree, where it works)
set -euo pipefail
. "$(dirname "$0")/each_case.sh"
check=$1
dir=$(mktemp -d "$PWD/doc-links.XXXXXX")
trap 'rm -rf "$dir"' EXIT

mkdir -p "$dir/docs/images"
base64 -d >"$dir/docs/images/dot.png" <<<'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=='
printf '<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"></svg>\n' >"$dir/docs/images/dot.svg"
head -c 40 "$dir/docs/images/dot.png" >"$dir/docs/images/cut.png"
printf '<svg xmlns="http://www.w3.org/2000/svg">\n<rect/>\n' >"$dir/docs/images/cut.svg"
good_readme='# Title
![running](docs/images/dot.png) and [the design](docs/design.md#layout "its layout")
<img src="docs/images/dot.svg" alt="x"> [site](https://example.org/missing) [top](#title)
`[not a link](missing.md)` in code
```
[nor this](missing.md)
```
[the docs](docs/), [a heading](docs/design.md#from-main-to-its-end-again)'
good_design='# Design
[back](../README.md), [picture](images/dot.svg), [here](#design), [below](#from-main-to-its-end-again)
## Layout
## From `main` to its end, again!'
write_good() {
  printf '%s\n' "$good_readme" >"$dir/README.md"
  printf '%s\n' "$good_design" >"$dir/docs/design.md"
}

write_good
"$check" "$dir" || { echo "good references reported broken"; exit 1; }

broken=(
  'README.md|[gone](docs/performance.md)'
  'README.md|![gone](docs/images/none.png)'
  'README.md|<img src="docs/images/none.svg">'
  'README.md|![cut](docs/images/cut.png)'
  'README.md|![cut](docs/images/cut.svg)'
  'docs/design.md|[up](../LICENSE)'
  'docs/design.md|[gone](windows.md#console)'
  'README.md|[no heading](docs/design.md#nowhere)'
  'docs/design.md|[no heading](#layouts)'
)
each_case_goes_noticed "$check" "$dir" "${broken[@]}"
