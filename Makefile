# The README's two commands (`make run`, `make test`), the benchmarks and the fuzzer. `make test`
# first checks that every C and C++ source is formatted as .clang-format says (`make format` fixes it).
# `make run` and `make bench` use the optimised build in BUILD_DIR. `make test` runs every test
# there, then the unit, store and daemon handler tests again in SANITIZE_DIR: AddressSanitizer and
# UndefinedBehaviorSanitizer at -O1. Both builds have the blocking and lock-order checks (they
# change two source files only); programs built for shipping leave them off.
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
# Tests wait on processes, sockets and timers part of the time, so two more run at once than there
# are build jobs (on two cores that keeps both busy); those that share the desktop session take one
# lock and never overlap.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 2 )))

.PHONY: run test format test-build test-run sanitize-configure sanitize-build sanitize-run bench fuzz configure build bootstrap

bootstrap:
	scripts/bootstrap

configure:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DVANTOREL_CHECKS=ON $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: bootstrap
	scripts/check-format
	$(MAKE) test-build
	$(MAKE) test-run
	$(MAKE) sanitize-build
	$(MAKE) sanitize-run

# Rewrites every C and C++ source the way `make test` checks it.
format:
	scripts/check-format --fix

# The steps of `make test`, each on its own for scripts/measure-build.
test-build: build

test-run:
	scripts/test-session ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(TEST_JOBS) --timeout 600

sanitize-configure:
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DVANTOREL_SANITIZE=ON -DVANTOREL_CHECKS=ON $(CMAKE_FLAGS)

sanitize-build: sanitize-configure
	cmake --build $(SANITIZE_DIR) -j $(JOBS) --target sanitized_tests

# asio's recycling allocator pairs `operator new` with `free` in some translation units, which
# AddressSanitizer reports as a mismatch although glibc serves both from one heap.
sanitize-run:
	ASAN_OPTIONS=alloc_dealloc_mismatch=0 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp \
	  scripts/test-session ctest --test-dir $(SANITIZE_DIR) -L "unit|sanitized" --output-on-failure -j $(TEST_JOBS) --timeout 600

# Builds only the programs the application runs, then starts it.
RUN_TARGETS = Vantorel vantorel vantoreld VantorelCaptureShim vantorel-native-model-worker vantorel-mlx-vlm-worker
run: bootstrap
	@scripts/run --check
	$(MAKE) configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(RUN_TARGETS)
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
