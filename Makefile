# Thin wrapper over CMake: `make run` and `make test` do everything on a fresh machine.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
SCORE_DEVICE ?= auto
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ARGS ?=
BENCH_ARGS ?=

CONFIGURE = cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DSCORE_DEVICE=$(SCORE_DEVICE) $(CMAKE_FLAGS)

.PHONY: all configure build run test bench clean

all: build

configure:
	$(CONFIGURE)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/score $(ARGS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# Google Benchmark suites; BENCH_ARGS reach the binary, e.g. BENCH_ARGS=--benchmark_filter=Sdp
bench: build
	$(BUILD_DIR)/bench/score_benchmarks $(BENCH_ARGS)

clean:
	rm -rf $(BUILD_DIR)
