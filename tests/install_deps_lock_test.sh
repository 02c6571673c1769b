#!/usr/bin/env bash
# install_missing (scripts/lib.sh) waits for a lock of the package manager that another process
# holds for a few seconds, saying so once, and gives up with a message that names the holder when
# the lock outlives the wait. apt runs on a configuration of its own in DIR, in which the package
# to install is already installed and dpkg is /bin/false: nothing of the system's packages is
# read or changed. Needs root, as apt-get does (77, skipped, otherwise).
#
#   tests/install_deps_lock_test.sh LIB DIR
set -euo pipefail
lib=$1 dir=$2
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }

rm -rf "$dir"
mkdir -p "$dir"/{apt/lists/partial,apt/archives/partial,apt/parts,dpkg,apt-dpkg}
dir=$(realpath "$dir")
# dpkg-query reads an empty status, so that install_missing takes the package for missing; apt
# reads one where it is installed, so that apt-get install has nothing to do.
: >"$dir/dpkg/status"
cat >"$dir/apt-dpkg/status" <<'EOF'
Package: powledger-lock-test
Status: install ok installed
Priority: optional
Section: misc
Maintainer: nobody <nobody@powledger.example>
Architecture: all
Version: 1
Description: stands in for a package that install_missing installs
EOF
cat >"$dir/apt.conf" <<EOF
Dir::State "$dir/apt/";
Dir::State::status "$dir/apt-dpkg/status";
Dir::State::lists "$dir/apt/lists/";
Dir::Cache "$dir/apt/";
Dir::Cache::archives "$dir/apt/archives/";
Dir::Etc::sourcelist "/dev/null";
Dir::Etc::sourceparts "$dir/apt/parts/";
Dir::Etc::parts "$dir/apt/parts/";
Dir::Etc::preferencesparts "$dir/apt/parts/";
Dir::Log "$dir/apt/";
Dir::Bin::dpkg "/bin/false";
EOF
export APT_CONFIG=$dir/apt.conf DPKG_ADMINDIR=$dir/dpkg
. "$lib"

holder=
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null; rm -rf "$dir"' EXIT
# hold FILE SECONDS: a process that holds FILE's lock as apt and dpkg take theirs (fcntl, not
# flock, which they do not see), for SECONDS; returns once it holds it.
hold() {
  rm -f "$dir/held"
  perl -e 'use Fcntl;
    open(my $f, ">>", $ARGV[0]) or die "$ARGV[0]: $!";
    fcntl($f, F_SETLK, pack("s s x4 q q l x4", F_WRLCK, SEEK_SET, 0, 0, 0)) or die "lock: $!";
    open(my $h, ">", $ARGV[1]) and close($h);
    sleep $ARGV[2]' "$1" "$dir/held" "$2" &
  holder=$!
  local i
  for ((i = 0; i < 200; i++)); do
    [ -e "$dir/held" ] && break
    sleep 0.05
  done
  [ -e "$dir/held" ] || { echo "the lock of $1 was not taken"; exit 1; }
}

failed=0
# Each case: the lock held (none, or the file under DIR), for how long, the wait allowed, and
# whether install_missing succeeds.
cases=(
  "none|0|600|yes"
  "apt-dpkg/lock-frontend|3|600|yes"
  "apt-dpkg/lock|3|600|yes"
  "apt/lists/lock|3|600|yes"
  "apt-dpkg/lock-frontend|600|2|no"
)
for case in "${cases[@]}"; do
  IFS='|' read -r lock seconds wait succeeds <<<"$case"
  [ "$lock" = none ] || hold "$dir/$lock" "$seconds"
  status=0
  POWLEDGER_APT_LOCK_WAIT=$wait install_missing powledger-lock-test 2>"$dir/err" || status=$?
  [ -z "$holder" ] || { kill "$holder" 2>/dev/null || true; wait "$holder" || true; }
  holder=
  waits=$(grep -c '^install-deps: another program is installing packages (perl ([0-9]*) holds ' \
    "$dir/err" || true)
  gave_up=$(grep -c "^install-deps: the package manager is still busy (perl ([0-9]*) holds $dir/$lock)" \
    "$dir/err" || true)
  want_waits=1 want_gave_up=0
  [ "$lock" = none ] && want_waits=0
  [ "$succeeds" = no ] && want_gave_up=1
  if [ "$([ "$status" = 0 ] && echo yes || echo no)" != "$succeeds" ] ||
    [ "$waits" != "$want_waits" ] || [ "$gave_up" != "$want_gave_up" ]; then
    echo "lock $lock held for $seconds s, $wait s allowed: status $status, $waits lines that" \
      "it waits (want $want_waits), $gave_up that it gave up (want $want_gave_up); it wrote:"
    cat "$dir/err"
    failed=1
  fi
done
exit "$failed"
