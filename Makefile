# `make run` builds and runs the demonstration; `make test` builds and runs every test.
# `make windows` cross-builds build/windows/powledger.exe; `make windows-test` runs its tests
# under Wine. All first install any missing build dependency with apt-get.
#
# CMAKE_ARGS passes extra options to CMake's configure step, e.g. -DPOWLEDGER_WERROR=ON.

CMAKE_ARGS ?=

.PHONY: run test release sanitize bench perf windows windows-test windows-perf format deps \
	windows-deps clean

run: release
	./build/release/powledger

test: release
	ctest --preset release -j2

release: deps
	cmake --preset release $(CMAKE_ARGS)
	cmake --build --preset release

sanitize: deps
	cmake --preset sanitize $(CMAKE_ARGS)
	cmake --build --preset sanitize
	ctest --preset sanitize -j2

# Kernel and search throughput (Google Benchmark); not part of the tests.
bench: deps
	cmake --preset bench $(CMAKE_ARGS)
	cmake --build --preset bench
	./build/bench/bench/bench_keccak
	./build/bench/bench/bench_search

# Tries per second of the real program, to /dev/null and through a pipe.
perf: release
	scripts/measure-tries build/release/powledger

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
	scripts/compare-tries build/release/powledger "build/windows/wine-run build/windows/powledger.exe"; \
	  status=$$?; build/windows/wine-run --end; exit $$status

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

deps:
	@scripts/install-deps

windows-deps:
	@scripts/install-deps windows

clean:
	rm -rf build
