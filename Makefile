# The README's two commands (`make run`, `make test`) and the benchmarks.
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: run test sanitize-test bench fuzz configure build bootstrap

bootstrap:
	scripts/bootstrap

configure:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Every label (unit, integration, fuzz), then the unit tests again under ASan and UBSan.
test: bootstrap
	$(MAKE) build
	scripts/test-session ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 600
	$(MAKE) sanitize-test

sanitize-test:
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DVANTOREL_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_DIR) -j $(JOBS) --target unit_tests
	scripts/test-session ctest --test-dir $(SANITIZE_DIR) -L unit --output-on-failure -j $(JOBS) --timeout 600

# Builds only the programs the application runs, then starts it.
RUN_TARGETS = Vantorel vantorel vantoreld VantorelCaptureShim vantorel-native-model-worker vantorel-mlx-vlm-worker
run: bootstrap
	@scripts/run --check
	$(MAKE) configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(RUN_TARGETS)
	@scripts/run $(BUILD_DIR)

bench: bootstrap
	$(MAKE) build
	scripts/test-session scripts/run-benchmarks $(BUILD_DIR)

# The request decoder's fuzzer, built on its own with clang; runs until stopped.
fuzz: bootstrap
	cmake -S daemon/protocol/fuzz -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16
	cmake --build build-fuzz -j $(JOBS) --target request_decoder_fuzz
	mkdir -p build-fuzz/corpus
	build-fuzz/bin/request_decoder_fuzz -max_len=4096 build-fuzz/corpus daemon/protocol/fuzz/seeds
