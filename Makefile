# The two user commands, true on a fresh checkout: the build is configured as needed.
BUILD ?= build
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all run test build clean

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/pesadora

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

clean:
	rm -rf $(BUILD) build-*

# Development: the checks CI runs after the tests.
.PHONY: asan lint format-check tidy cppcheck fuzz bench terminal

asan:
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPESADORA_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

terminal: build
	tests/terminal/tmux_test.sh $(BUILD)/pesadora

lint: format-check tidy cppcheck

format-check:
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

tidy:
	tools/tidy.sh

cppcheck:
	tools/cppcheck.sh

bench:
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPESADORA_BENCH=ON \
	  -DPESADORA_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	cd $$(mktemp -d) && $(CURDIR)/build-bench/bench/bench_pass --benchmark_repetitions=5 \
	  --benchmark_report_aggregates_only=true --benchmark_min_time=0.2
	bench/process_bench.sh build-bench/pesadora build-bench/bench/bench_key_latency

FUZZ_SECONDS ?= 60
fuzz:
	CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPESADORA_FUZZ=ON -DPESADORA_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)
	tools/fuzz.sh build-fuzz $(FUZZ_SECONDS)
