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
  apt_deadline=$((SECONDS + ${POWLEDGER_APT_LOCK_WAIT:-600})) apt_waiting=
  apt_get update && apt_get install -y --no-install-recommends "${missing[@]}"
}

# Another program may be installing packages: on a new machine, the unattended upgrades that
# start at boot hold the package manager's locks for minutes. install_missing waits for them,
# POWLEDGER_APT_LOCK_WAIT seconds in all (10 minutes unless set), and says so once.
#
# apt_get ARGUMENT...: apt-get ARGUMENT... as root, quietly, once no other program holds a lock
# of the package manager, or fails if one still does at apt_deadline (of SECONDS). apt-get waits
# for dpkg's locks itself (DPkg::Lock::Timeout), which covers a program that takes them after the
# look here; but not for the lock of the package lists, which `apt-get update` takes, and quiet,
# it does not say that it waits.
apt_get() {
  local holder
  while holder=$(apt_lock_holder) && [ -n "$holder" ]; do
    if ((SECONDS >= apt_deadline)); then
      apt_gave_up "$holder"
      return 1
    fi
    if [ -z "$apt_waiting" ]; then
      echo "install-deps: another program is installing packages ($holder); waiting up to" \
        "$((apt_deadline - SECONDS)) s for it to finish" >&2
      apt_waiting=1
    fi
    sleep 1
  done
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -qq \
    -o DPkg::Lock::Timeout=$((apt_deadline > SECONDS ? apt_deadline - SECONDS : 0)) "$@" >&2 &&
    return 0
  holder=$(apt_lock_holder)
  [ -z "$holder" ] || apt_gave_up "$holder"
  return 1
}

apt_gave_up() {
  echo "install-deps: the package manager is still busy ($1); run this again once that has" \
    "finished" >&2
}

# apt_lock_holder: "COMMAND (PID) holds FILE" for each lock of the package manager that a process
# holds, on one line, or nothing. The locks' files are where apt's configuration puts them.
apt_lock_holder() {
  local status lists archives
  eval "$(apt-config shell status Dir::State::status/f lists Dir::State::lists/d \
    archives Dir::Cache::archives/d)"
  as_root lslocks --noheadings --raw --output PID,COMMAND,PATH | awk \
    -v files="${status%/*}/lock-frontend ${status%/*}/lock ${lists%/}/lock ${archives%/}/lock" '
      BEGIN { n = split(files, f, " "); for (i = 1; i <= n; i++) lock[f[i]] = 1 }
      $3 in lock && !seen[$3]++ { out = out (out ? "; " : "") $2 " (" $1 ") holds " $3 }
      END { if (out != "") print out }'
}

# median: the median of the numbers on standard input, one a line; of an even count, the lower
# of the two middle ones. Nothing for no numbers.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR > 0) print v[int((NR + 1) / 2)] }'
}

# columns NAME...: the named columns of a table on standard input whose first line names its
# columns, every row's in the order asked for. Fails, saying which, on a name the table lacks.
columns() {
  awk -v names="$*" '
    NR == 1 {
      n = split(names, want, " ")
      for (i = 1; i <= n; i++) {
        for (j = 1; j <= NF; j++) if ($j == want[i]) at[i] = j
        if (!at[i]) {
          print "columns: no column " want[i] " in: " $0 > "/dev/stderr"
          bad = 1
          exit 1
        }
      }
      next
    }
    { for (i = 1; i <= n; i++) printf "%s%s", $at[i], (i < n) ? " " : "\n" }
    END { if (bad) exit 1 }'
}

# What the timing scripts read of a running program. At difficulty 4 every try writes 165 bytes
# (its two lines), so the bytes it has written count its tries.
bytes_per_try=165

# sample PID: "CLOCK BYTES TICKS PEAK-KIB" of a running process: seconds by the clock, the bytes it
# has written (wchar in /proc/PID/io), its user and system time in ticks, its peak resident
# memory. Fails once the process has ended (a zombie has no memory).
sample() {
  local t w c m
  t=$(date +%s.%N)
  w=$(awk '/^wchar:/ { print $2 }' "/proc/$1/io" 2>/dev/null) &&
    c=$(awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null) &&
    m=$(awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null) &&
    [ -n "$w" ] && [ -n "$c" ] && [ -n "$m" ] || return 1
  echo "$t $w $c $m"
}

# tries_in_window PID SECONDS: the tries of the running program PID over the next SECONDS, as
# "TRIES-PER-SECOND TRIES-PER-CPU-SECOND PEAK-KIB-BEFORE PEAK-KIB-AFTER" (by the clock, and per
# second of the CPU time the program had, which a machine shared with other work leaves
# steadier), or nothing when the program ended meanwhile: about one run in fifty finds the digest
# within ten seconds.
tries_in_window() {
  local before after
  before=$(sample "$1") || return 0
  sleep "$2"
  after=$(sample "$1") || return 0
  awk -v b="$bytes_per_try" -v hz="$(getconf CLK_TCK)" -v before="$before" -v after="$after" '
    BEGIN {
      split(before, x, " "); split(after, y, " ")
      tries = (y[2] - x[2]) / b; cpu = (y[3] - x[3]) / hz
      printf "%.0f %.0f %d %d\n", tries / (y[1] - x[1]), (cpu > 0) ? tries / cpu : 0, x[4], y[4]
    }'
}

# measurement_header: the lines of a data file's header that say on what, and from which commit, it
# was measured, with the 1-minute load average then ($1) and now; one "# KEY: VALUE" a line.
measurement_header() {
  echo "# cpu: $(describe_cpu)"
  echo "# machine: $(nproc) logical CPUs, shared with other work (1-minute load average $1 at" \
    "the start, $(load) at the end)"
  echo "# commit: $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
}

# header_field FILE KEY: the value of a data file's "# KEY: VALUE" header line.
header_field() { sed -n "s/^# $2: //p" "$1"; }

load() { cut -d' ' -f1 /proc/loadavg; }  # the 1-minute load average

# describe_cpu: this machine's CPU in one line, for a measurement's record: its model name,
# vendor, family and model numbers, the widest vector extension it reports, and whether it runs
# under a hypervisor.
describe_cpu() {
  awk -F': ' '
    /^model name/ && !name { name = $2 }
    /^vendor_id/ && !vendor { vendor = $2 }
    /^cpu family/ && family == "" { family = $2 }
    /^model\t/ && model == "" { model = $2 }
    /^flags/ && !flags { flags = " " $2 " " }
    END {
      simd = index(flags, " avx512f ") ? "AVX-512" : index(flags, " avx2 ") ? "AVX2" : "no AVX2"
      virt = index(flags, " hypervisor ") ? ", under a hypervisor" : ""
      if (name == "") name = "unknown CPU"
      printf "%s (%s family %s model %s), %s%s\n", name, vendor, family, model, simd, virt
    }' /proc/cpuinfo
}

# The terminal of the README's picture, in which the run times are measured too: xterm's own
# defaults but for the size and font.
xterm_args=(-geometry 132x14 -fa 'DejaVu Sans Mono' -fs 10 -bg white -fg black)

# For `sh -c "$announce" FILE COMMAND...`: writes "PID WINDOW" of the process it becomes,
# COMMAND's, to FILE (WINDOW: the X window of the xterm it runs in, if any), then runs COMMAND.
announce='echo $$ "${WINDOWID:-}" >"$0"; exec "$@"'

# announced FILE: "PID WINDOW" from FILE, once an announcing shell has written it (10 s at most).
announced() {
  local i
  for ((i = 0; i < 200; i++)); do
    [ -s "$1" ] && { cat "$1"; return 0; }
    sleep 0.05
  done
  echo "nothing started ($1)" >&2
  return 1
}

# wine_pid EXE: the process of the Windows program EXE, once Wine has started it (10 s at most);
# Wine runs it under its Unix path.
wine_pid() {
  local i pid
  for ((i = 0; i < 200; i++)); do
    pid=$(pgrep -n -x -f -- "$(sed 's/[][\.*^$]/\\&/g' <<<"$1")") && { echo "$pid"; return 0; }
    sleep 0.05
  done
  echo "$1 did not start" >&2
  return 1
}
