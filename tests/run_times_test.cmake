# The run times in the README, the manual page, the Windows page and the performance page are those
# of the measured data (cmake/run-times.cmake): the README and the pages hold each figure where
# they say it, and every figure the manual page names is one that the data gives. Then the check must fail on a README whose figure
# is not the data's.
#
#   cmake -DSOURCE_DIR=<repository> -DBINARY_DIR=<scratch folder> -P tests/run_times_test.cmake
include(${SOURCE_DIR}/cmake/run-times.cmake)
powledger_run_times(${SOURCE_DIR})

# Every placeholder of the manual page must have a value: configure_file would leave an unknown
# one empty, silently.
file(READ ${SOURCE_DIR}/powledger.1.in manual)
string(REGEX MATCHALL "@POWLEDGER_RUN_[A-Z0-9_]+@" placeholders "${manual}")
if(NOT placeholders)
  message(FATAL_ERROR "powledger.1.in gives no run time from the data")
endif()
foreach(placeholder IN LISTS placeholders)
  string(REPLACE "@" "" name "${placeholder}")
  if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
    message(FATAL_ERROR "powledger.1.in: ${placeholder} is not a figure of the data")
  endif()
endforeach()
configure_file(${SOURCE_DIR}/powledger.1.in ${BINARY_DIR}/run-times-powledger.1 @ONLY)

# What the README must say, each figure in its place; its lines are joined first, as wrapped
# prose may break anywhere.
set(tail "`tail -n 4`")
set(null "`/dev/null`")
set(expected
  "${tail}, a full run of 2^32 tries took ${POWLEDGER_RUN_TAIL_TIME} on a core of its own of an AMD EPYC"
  "and ${POWLEDGER_RUN_SHARED_TAIL_TIME} on an Intel Xeon with AVX-512 whose 2 cores it shared with other work (a load average of ${POWLEDGER_RUN_SHARED_LOAD})"
  "To ${null} the EPYC took ${POWLEDGER_RUN_NULL_TIME}. Running the code for a CPU with AVX2 but not AVX-512 it took ${POWLEDGER_RUN_AVX2_TIME}, and for one with neither ${POWLEDGER_RUN_PORTABLE_TIME}."
  "| ${null} (`powledger </dev/null >/dev/null`) | ${POWLEDGER_RUN_NULL_RATE} | ${POWLEDGER_RUN_NULL_TIME} |"
  "| a pipe (`powledger </dev/null \\| tail -n 4`) | ${POWLEDGER_RUN_TAIL_RATE} | ${POWLEDGER_RUN_TAIL_TIME} |"
  "| tmux, in xterm | ${POWLEDGER_RUN_TMUX_RATE} | ${POWLEDGER_RUN_TMUX_TIME} |"
  "| Wine's console window (the .exe, on Linux) | ${POWLEDGER_RUN_WINE_CONSOLE_RATE} | ${POWLEDGER_RUN_WINE_CONSOLE_TIME} |"
  "| xterm, 132 × 14 characters | ${POWLEDGER_RUN_XTERM_RATE} | ${POWLEDGER_RUN_XTERM_TIME} |"
  "On 2 virtual CPUs of an Intel Xeon with AVX-512, shared with other work (a load average of ${POWLEDGER_RUN_SHARED_LOAD}), the first two rows took ${POWLEDGER_RUN_SHARED_NULL_TIME} to ${null} and ${POWLEDGER_RUN_SHARED_TAIL_TIME} through ${tail}"
  "took ${POWLEDGER_RUN_AVX2_TIME} to ${null}, and running the code for one with neither ${POWLEDGER_RUN_PORTABLE_TIME} ("
  "xterm, at 132 × 14 characters, took about ${POWLEDGER_RUN_XTERM_RATE} tries a second")

# How and when they were measured, which the performance page says for the README.
set(performance_expected
  "measure-run-times` on ${POWLEDGER_RUN_MEASURED}:"
  "(a load average of ${POWLEDGER_RUN_LOAD}, the measurement itself)"
  "On ${POWLEDGER_RUN_SHARED_MEASURED}, on the Xeon under KVM, beside other engineers' builds (a load average of ${POWLEDGER_RUN_SHARED_LOAD}), the first two rows took ${POWLEDGER_RUN_SHARED_NULL_TIME} to ${null} and ${POWLEDGER_RUN_SHARED_TAIL_TIME} through ${tail}"
  "took ${POWLEDGER_RUN_AVX2_TIME} to ${null}, and running the code for one with neither ${POWLEDGER_RUN_PORTABLE_TIME} (builds capped to that code, on ${POWLEDGER_RUN_CAPS_MEASURED}:")

# The Windows page's figures of the same measurement.
set(windows_expected
  "measure-run-times` on ${POWLEDGER_RUN_MEASURED}, beside the Linux build"
  "| ${null} | ${POWLEDGER_RUN_WINE_NULL_RATE} tries/s | ${POWLEDGER_RUN_NULL_RATE} tries/s |"
  "| a pipe read by ${tail} | ${POWLEDGER_RUN_WINE_TAIL_RATE} tries/s | ${POWLEDGER_RUN_TAIL_RATE} tries/s |"
  "| ${POWLEDGER_RUN_WINE_CONSOLE_RATE} tries/s | (xterm: ${POWLEDGER_RUN_XTERM_RATE}) |"
  "about ${POWLEDGER_RUN_WINE_CONSOLE_RATE} tries a second here"
  "a full run would take ${POWLEDGER_RUN_WINE_CONSOLE_TIME}.")

# check(<text> <out> [<sentences variable>]): the expected sentences that the text lacks.
function(check text out)
  set(sentences expected)
  if(ARGC GREATER 2)
    set(sentences ${ARGV2})
  endif()
  string(REGEX REPLACE "[ \n]+" " " text "${text}")
  set(missing "")
  foreach(sentence IN LISTS ${sentences})
    string(FIND "${text}" "${sentence}" at)
    if(at EQUAL -1)
      list(APPEND missing "${sentence}")
    endif()
  endforeach()
  set(${out} "${missing}" PARENT_SCOPE)
endfunction()

# require(<file> <sentences variable>): fails, listing them, unless the file says every sentence.
function(require file sentences)
  file(READ ${SOURCE_DIR}/${file} text)
  check("${text}" missing ${sentences})
  if(missing)
    list(JOIN missing "\n  " lines)
    message(FATAL_ERROR "${file} does not say, as the data in docs/data/ does:\n  ${lines}")
  endif()
endfunction()

require(README.md expected)
require(docs/windows.md windows_expected)
require(docs/performance.md performance_expected)

file(READ ${SOURCE_DIR}/README.md readme)

# A README one measurement behind: the pipe's full run a minute longer than the data's.
string(REGEX REPLACE "^([0-9]+) " "" unit "${POWLEDGER_RUN_TAIL_TIME}")
string(REGEX MATCH "^[0-9]+" value "${POWLEDGER_RUN_TAIL_TIME}")
math(EXPR other "${value} + 1")
string(REPLACE "| ${POWLEDGER_RUN_TAIL_TIME} |" "| ${other} ${unit} |" stale "${readme}")
check("${stale}" missing)
if(NOT missing)
  message(FATAL_ERROR "a README whose pipe row says ${other} ${unit} went unnoticed")
endif()
