# The user commands, true on a fresh checkout: the build is configured as needed, with Ninja
# when it is installed. A build/ that you configured yourself, with either generator, is used
# as it is.
BUILD ?= build
# The project's checks (make test, make terminal) build in a tree of their own, with warnings
# as errors: a cached option would otherwise stay in build/ for every later user build, and a
# tree of their own never holds an object that was compiled without it.
CHECK ?= build-test
GENERATOR ?= $(if $(shell command -v ninja 2>/dev/null),Ninja,Unix Makefiles)
TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CHECKS = -DPESADORA_WERROR=ON
DEPS = tools/install_deps.sh

.PHONY: all run lab test build clean

all: build

# A first configuration builds only what the simulator needs; `make lab` adds the workbench.
$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=$(TYPE) -DPESADORA_TESTS=OFF \
	  -DPESADORA_LAB=OFF

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Only the simulator and the helper that holds the terminal for it: nothing beyond CMake and
# the compiler.
run: $(BUILD)/CMakeCache.txt
	@cmake --build $(BUILD) -j $(JOBS) --target pesadora pesadora-run
	@$(BUILD)/pesadora-run $(BUILD)/pesadora

# The workbench, into the same build/: build/lab/pesadora-lab.
lab:
	$(DEPS) lab
	@$(MAKE) --no-print-directory $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) -DPESADORA_LAB=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target pesadora-lab

$(CHECK)/CMakeCache.txt:
	cmake -S . -B $(CHECK) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=$(TYPE)

test:
	$(DEPS) test
	@$(MAKE) --no-print-directory $(CHECK)/CMakeCache.txt
	cmake -S . -B $(CHECK) -DPESADORA_TESTS=ON -DPESADORA_LAB=ON $(CHECKS) >/dev/null
	cmake --build $(CHECK) -j $(JOBS)
	cd $(CHECK) && ctest --output-on-failure -j $(JOBS) --timeout 300

clean:
	rm -rf $(BUILD) build-*

# Development: the checks CI runs after the tests.
.PHONY: asan lint includes format-check tidy cppcheck fuzz bench terminal matrix windows

asan:
	$(DEPS) test
	cmake -S . -B build-asan -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CHECKS) \
	  -DPESADORA_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

terminal:
	$(DEPS) test
	@$(MAKE) --no-print-directory $(CHECK)/CMakeCache.txt
	cmake -S . -B $(CHECK) -DPESADORA_TESTS=ON -DPESADORA_LAB=ON $(CHECKS) >/dev/null
	cmake --build $(CHECK) -j $(JOBS) --target pesadora pesadora-run pesadora-lab
	tests/terminal/tmux_test.sh $(CHECK)/pesadora $(CHECK)/pesadora-run
	tests/terminal/record_test.sh $(CHECK)/lab/pesadora-lab

# Every build type with g++ and clang++, with Ninja and with Unix Makefiles.
matrix:
	$(DEPS) dev
	tools/build_matrix.sh

lint: includes format-check tidy cppcheck

# Each room of the tree includes only the rooms its rule allows (README, Layout).
includes:
	tools/check_includes.sh

format-check:
	$(DEPS) dev
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

tidy:
	$(DEPS) dev
	tools/tidy.sh

cppcheck:
	$(DEPS) dev
	tools/cppcheck.sh

bench:
	$(DEPS) dev
	cmake -S . -B build-bench -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DPESADORA_BENCH=ON \
	  -DPESADORA_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	cd $$(mktemp -d) && $(CURDIR)/build-bench/bench/bench_pass --benchmark_repetitions=5 \
	  --benchmark_report_aggregates_only=true --benchmark_min_time=0.2
	bench/process_bench.sh build-bench/pesadora build-bench/bench/bench_key_latency \
	  build-bench/bench/pesadora_unbuffered build-bench/lab/pesadora-lab
	bench/serve_bench.py build-bench/lab/pesadora-lab

# The simulator and the workbench for the Windows console, cross-built with MinGW-w64 into
# build-windows/ and tested under wine, against the Linux builds of the checks (build-test/, as
# make test and make terminal build them). Every library comes from the prefix the script made:
# the configuration never downloads.
WINDOWS ?= build-windows
windows:
	tools/install_windows_deps.sh $(WINDOWS)/deps
	$(DEPS) test
	@$(MAKE) --no-print-directory $(CHECK)/CMakeCache.txt
	cmake -S . -B $(CHECK) -DPESADORA_TESTS=ON -DPESADORA_LAB=ON $(CHECKS) >/dev/null
	cmake --build $(CHECK) -j $(JOBS) --target pesadora pesadora-lab
	cmake -S . -B $(WINDOWS) -G Ninja -DCMAKE_BUILD_TYPE=$(TYPE) -DPESADORA_LAB=ON $(CHECKS) \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DFETCHCONTENT_FULLY_DISCONNECTED=ON \
	  -DPESADORA_WINDOWS_PREFIX=$(abspath $(WINDOWS))/deps/prefix \
	  -DPESADORA_LINUX_EXE=$(abspath $(CHECK))/pesadora \
	  -DPESADORA_LINUX_LAB=$(abspath $(CHECK))/lab/pesadora-lab
	cmake --build $(WINDOWS) -j $(JOBS)
	tests/windows/wine_run.sh $(WINDOWS) \
	  ctest --test-dir $(WINDOWS) --output-on-failure -j $(JOBS) --timeout 300

FUZZ_SECONDS ?= 60
fuzz:
	$(DEPS) dev
	CXX=clang++ cmake -S . -B build-fuzz -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPESADORA_FUZZ=ON -DPESADORA_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)
	tools/fuzz.sh build-fuzz $(FUZZ_SECONDS)
