# The hardening that Debian gives its packages (dpkg-buildflags), in every build of ours: the
# released binary is then the one that the tests ran, only stripped. Included before any target,
# so that the options reach every object.

# A canary in functions with arrays or addresses of locals on the stack, checked on entry and
# return, never in a loop: in the search, once a batch of tries in the kernels, writers and nonce
# makers that have one (objdump -d shows where __stack_chk_fail is called).
add_compile_options(-fstack-protector-strong)
# Checked copies where a buffer's size is known. glibc warns without optimisation, and the
# sanitizers check every access themselves.
if(NOT POWLEDGER_SANITIZE)
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()

if(MINGW)
  # GCC for Windows takes the canary's check from libssp, linked in (-static). The PE marks for
  # ASLR, high-entropy ASLR and DEP are binutils' default; stated here so that they stay.
  # GCC probes every large frame on Windows anyway (___chkstk_ms), and GNU ld has no mark for
  # Windows' shadow stack (CETCOMPAT), so neither option of the Linux builds below applies.
  add_link_options(-fstack-protector-strong -Wl,--dynamicbase,--high-entropy-va,--nxcompat)
  return()
endif()

# A position-independent executable, as Debian's GCC makes by default, stated for any other GCC.
# -fPIE for the libraries too, not the -fPIC that CMake's POSITION_INDEPENDENT_CODE gives them:
# -fPIC lets another library replace any function at load time, so GCC stops inlining one
# function of a file into another (the batch's NonceHasher::RunPlaced then calls
# TakePlaced).
add_compile_options(-fPIE -fstack-clash-protection)
add_link_options(-pie -Wl,-z,relro,-z,now)
# Landing pads for indirect branches and return-address checks: Intel's CET marks, ARM's BTI and
# pointer authentication. All are no-ops on processors without them.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
  add_compile_options(-fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
  add_compile_options(-mbranch-protection=standard)
endif()
