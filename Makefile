# `make run` builds only the program and runs it; `make test` builds and runs every test.
# `make windows` cross-builds build/windows/powledger.exe; `make windows-test` runs its tests
# under Wine. `make aarch64` cross-builds build/aarch64/powledger for 64-bit ARM Linux;
# `make aarch64-test` runs its tests under qemu-user, on an emulated CPU with the SHA3 instructions
# and on one without. All first install any missing build dependency with apt-get.
#
# CMAKE_ARGS passes extra options to CMake's configure step, e.g. -DPOWLEDGER_WERROR=ON.

CMAKE_ARGS ?=

.PHONY: run test release sanitize bench perf windows windows-test windows-perf format deps \
	windows-deps aarch64 aarch64-test aarch64-deps run-deps clean

# The first configure leaves the tests out, so that neither GoogleTest nor qemu-user is needed; a
# build tree that has them keeps them, and only the program is built. Standard output is the
# program's alone: make's echo of the commands (the shell's trace) and the build's output go to
# standard error, so that a reader such as `make run | head` that goes away ends the program, and
# not the build before it.
run: run-deps
	@set -x; \
	cmake --preset release $(if $(wildcard build/release/CMakeCache.txt),,-DPOWLEDGER_TESTS=OFF) \
	  $(CMAKE_ARGS) >&2 && \
	cmake --build --preset release --target powledger >&2 && \
	./build/release/powledger

test: release
	ctest --preset release -j2

release: deps
	cmake --preset release -DPOWLEDGER_TESTS=ON $(CMAKE_ARGS)
	cmake --build --preset release

sanitize: deps
	cmake --preset sanitize $(CMAKE_ARGS)
	cmake --build --preset sanitize
	ctest --preset sanitize -j2

# Kernel and search throughput (Google Benchmark), and on x86-64 the floor the core's pipes set
# on each kernel's round (bench_floor); not part of the tests.
bench: deps
	cmake --preset bench $(CMAKE_ARGS)
	cmake --build --preset bench
	if [ -x build/bench/bench/bench_floor ]; then ./build/bench/bench/bench_floor; fi
	./build/bench/bench/bench_keccak
	./build/bench/bench/bench_search

# Tries per second of the real program, to /dev/null and through a pipe, once per cap on what
# the engine's choice may pick (POWLEDGER_MAX_ISA): as this CPU runs it, and as CPUs with less would.
perf: release
	for cap in avx2 portable; do \
	  cmake --preset release-$$cap $(CMAKE_ARGS) && \
	  cmake --build --preset release-$$cap --target powledger || exit 1; \
	done
	for build in release release-avx2 release-portable; do \
	  echo "$$build:"; scripts/measure/measure-tries build/$$build/powledger || exit 1; \
	done

windows: windows-deps
	cmake --preset windows $(CMAKE_ARGS)
	cmake --build --preset windows --target powledger

windows-test: windows-deps
	cmake --preset windows $(CMAKE_ARGS)
	cmake --build --preset windows
	ctest --preset windows -j2

# Tries per second of the Linux build and of the Windows build under Wine, runs alternating, in
# one Wine session that ends with the measurement.
windows-perf: windows release
	build/windows/wine-run --hold
	scripts/measure/compare-tries build/release/powledger "build/windows/wine-run build/windows/powledger.exe"; \
	  status=$$?; build/windows/wine-run --end; exit $$status

aarch64: aarch64-deps
	cmake --preset aarch64 $(CMAKE_ARGS)
	cmake --build --preset aarch64 --target powledger

aarch64-test: aarch64-deps
	cmake --preset aarch64 $(CMAKE_ARGS)
	cmake --build --preset aarch64
	ctest --preset aarch64 -j2
	ctest --preset aarch64-cortex-a72 -j2

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

deps:
	@scripts/install-deps

run-deps:
	@scripts/install-deps run

windows-deps:
	@scripts/install-deps windows

aarch64-deps:
	@scripts/install-deps aarch64

clean:
	rm -rf build

# Release files: `make dist` builds them into dist/ (scripts/release/dist); `make dist-check` then
# builds them again in a second clone and compares, and tests what they hold
# (scripts/release/dist-check).
.PHONY: dist dist-check pictures

dist:
	scripts/release/dist

dist-check: dist
	@scripts/install-deps dist-check
	scripts/release/dist-check

# The pictures of README.md and docs/, and the data the plot shows (scripts/measure/pictures):
# installs what it needs, builds, measures for about six minutes, then draws. Not part of the tests.
pictures:
	scripts/measure/pictures
