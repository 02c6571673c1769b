# Shell functions that several scripts share. Sourced, not run:
#   . "$(dirname "$0")/lib.sh"

# as_root COMMAND...: runs the command as root, through sudo unless we are root already.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# install_missing PACKAGE...: installs, with apt-get, those of the Debian packages named that are
# not installed yet; as root, or through sudo. Writes only to standard error, so that a script's
# own output stays its own.
install_missing() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing ${missing[*]}" >&2
  as_root apt-get update -qq >&2
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >&2
}

# median: the median of the numbers on standard input, one a line; of an even count, the lower
# of the two middle ones. Nothing for no numbers.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR > 0) print v[int((NR + 1) / 2)] }'
}

# What the scripts that time the program read of it, and of the machine, while it runs.
now() { date +%s.%N; }                                       # seconds, by the clock
written() { awk '/^wchar:/ { print $2 }' "/proc/$1/io"; }    # bytes process $1 has written
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }   # its user and system time, in ticks
ticks_per_second() { getconf CLK_TCK; }
load() { cut -d' ' -f1 /proc/loadavg; }                      # the 1-minute load average
