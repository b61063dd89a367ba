# The user commands, true on a fresh checkout, and the development checks, over the
# configurations that CMakePresets.json names: each tree is configured from its preset the first
# time, with Ninja when it is installed, and used as it is afterwards. A build/ that you
# configured yourself, with either generator, is used as it is.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR ?= $(if $(shell command -v ninja 2>/dev/null),Ninja,Unix Makefiles)
# A build type for build/ and build-test/ other than their presets' RelWithDebInfo.
TYPE ?=
DEPS = tools/install_deps.sh
# A tree keeps the generator it was configured with; a new one gets $(GENERATOR).
generator = -G "$(or $(shell sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' $(1)/CMakeCache.txt 2>/dev/null),$(GENERATOR))"
# Configures (again) the tree of preset $(1) in folder $(2): the preset's options hold each time,
# so an option changed by hand in a check's tree is put back.
configure = cmake --preset $(1) $(call generator,$(2)) $(if $(TYPE),-DCMAKE_BUILD_TYPE=$(TYPE)) >/dev/null

.PHONY: all run lab test build clean

all: build

# A first configuration builds only what the simulator needs; `make lab` adds the workbench.
$(BUILD)/CMakeCache.txt:
	cmake --preset user -B $(BUILD) $(call generator,$(BUILD)) $(if $(TYPE),-DCMAKE_BUILD_TYPE=$(TYPE))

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

# Every test, in build-test/ (warnings as errors there, never in build/).
test:
	$(DEPS) test
	$(call configure,check,build-test)
	cmake --build --preset check -j $(JOBS)
	ctest --preset check -j $(JOBS)

clean:
	rm -rf $(BUILD) build-*

# Development: the checks CI runs after the tests.
.PHONY: asan lint includes format-check tidy cppcheck fuzz bench terminal matrix windows

asan:
	$(DEPS) dev
	$(call configure,asan,build-asan)
	cmake --build --preset asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --preset asan -j $(JOBS)

# Only the tests in a real terminal (tmux), from make test's tree.
terminal:
	$(DEPS) test
	$(call configure,check,build-test)
	cmake --build --preset check -j $(JOBS) --target pesadora pesadora-run pesadora-lab
	ctest --preset check -j $(JOBS) -R '\.tmux$$'

# Every build type with g++ and clang++, with Ninja and with Unix Makefiles, each with its tests;
# MATRIX names some of them instead (a preset, or PRESET:build to build it without its tests).
MATRIX ?=
matrix:
	$(DEPS) dev
	tools/build_matrix.sh $(MATRIX)

lint: includes format-check tidy cppcheck

# Each layer includes only the layers its rule allows.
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
	$(call configure,bench,build-bench)
	cmake --build --preset bench -j $(JOBS)
	cd $$(mktemp -d) && $(CURDIR)/build-bench/bench/bench_pass --benchmark_repetitions=5 \
	  --benchmark_report_aggregates_only=true --benchmark_min_time=0.2
	bench/process_bench.sh build-bench/pesadora build-bench/bench/bench_key_latency \
	  build-bench/bench/pesadora_unbuffered build-bench/lab/pesadora-lab
	bench/serve_bench.py build-bench/lab/pesadora-lab

# The simulator and the workbench for the Windows console, cross-built with MinGW-w64 into
# build-windows/ and tested under wine, against the Linux builds of make test's tree. Every
# library comes from the prefix the script made: the configuration never downloads.
windows:
	tools/install_windows_deps.sh build-windows/deps
	$(DEPS) test
	$(call configure,check,build-test)
	cmake --build --preset check -j $(JOBS) --target pesadora pesadora-lab
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)
	tests/windows/wine_run.sh build-windows ctest --preset windows -j $(JOBS)

# Each fuzzer for FUZZ_SECONDS, as many at once as there are cores.
FUZZ_SECONDS ?= 60
fuzz:
	$(DEPS) dev
	$(call configure,fuzz,build-fuzz)
	cmake --build --preset fuzz -j $(JOBS)
	tools/fuzz.sh build-fuzz $(FUZZ_SECONDS) $(JOBS)
