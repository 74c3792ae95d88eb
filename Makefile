# The README's two commands (`make run`, `make test`), the benchmarks and the fuzzer.
# `make run` and `make bench` use the optimised build in BUILD_DIR. `make test` uses its own build
# in TEST_DIR: AddressSanitizer and UndefinedBehaviorSanitizer at -O1, with the blocking and
# lock-order checks, and runs every test in it (one build instead of a plain one plus a sanitized
# one: the sanitized build costs less than the two together).
BUILD_DIR ?= build
TEST_DIR ?= build-test
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: run test test-configure test-build test-run bench fuzz configure build bootstrap

bootstrap:
	scripts/bootstrap

configure:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: bootstrap
	$(MAKE) test-build
	$(MAKE) test-run

# The steps of `make test`, each on its own for scripts/measure-build.
test-configure:
	cmake -S . -B $(TEST_DIR) -G Ninja -DVANTOREL_SANITIZE=ON -DVANTOREL_CHECKS=ON $(CMAKE_FLAGS)

test-build: test-configure
	cmake --build $(TEST_DIR) -j $(JOBS)

test-run:
	scripts/test-session ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS) --timeout 600

run: bootstrap
	@scripts/run --check
	$(MAKE) build
	@scripts/run $(BUILD_DIR)

bench: bootstrap
	$(MAKE) build CMAKE_FLAGS="$(CMAKE_FLAGS) -DVANTOREL_BENCHMARKS=ON"
	scripts/test-session scripts/run-benchmarks $(BUILD_DIR)

# The request decoder's fuzzer, built on its own with clang; runs until stopped.
fuzz: bootstrap
	cmake -S daemon/protocol/fuzz -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16
	cmake --build build-fuzz -j $(JOBS) --target request_decoder_fuzz
	mkdir -p build-fuzz/corpus
	build-fuzz/bin/request_decoder_fuzz -max_len=4096 build-fuzz/corpus daemon/protocol/fuzz/seeds
