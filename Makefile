# The README's two commands (`make run`, `make test`), the benchmarks and the fuzzer. `make test`
# first checks that every C and C++ source is formatted as .clang-format says (`make format` fixes it),
# then builds every program and test once in TEST_DIR, with AddressSanitizer and
# UndefinedBehaviorSanitizer at -O1 and the blocking and lock-order checks, checks that a
# CMakeLists.txt names every source (scripts/check-source-lists), runs qmllint over every QML
# module (scripts/qml-lint) and clang's thread-safety analysis (scripts/lock-check), and runs every test there. `make run` and `make bench` use the optimised build in BUILD_DIR, which leaves the checks
# off as the shipped programs do.
BUILD_DIR ?= build
TEST_DIR ?= build-test
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
# Tests wait on processes, sockets and timers part of the time, so two more run at once than there
# are build jobs (on two cores that keeps both busy); those that share the desktop session take one
# lock and never overlap.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 2 )))

.PHONY: run test format test-configure test-build test-lint test-run bench fuzz configure build bootstrap

bootstrap:
	scripts/bootstrap

configure:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: bootstrap
	scripts/check-format
	$(MAKE) test-build
	$(MAKE) test-lint
	$(MAKE) test-run

# Rewrites every C and C++ source the way `make test` checks it.
format:
	scripts/check-format --fix

# The steps of `make test`, each on its own for scripts/measure-build.
test-configure:
	cmake -S . -B $(TEST_DIR) -G Ninja -DVANTOREL_SANITIZE=ON -DVANTOREL_CHECKS=ON $(CMAKE_FLAGS)

test-build: test-configure
	cmake --build $(TEST_DIR) -j $(JOBS)

# Every C++ source, module header, QML file and symbol is named by a CMakeLists.txt (the lists are
# written out, not globbed), qmllint over every QML module built in TEST_DIR, and clang's
# thread-safety analysis over the sources that use the lock annotations (scripts/lock-check); any
# warning they report fails the run.
test-lint:
	scripts/check-source-lists
	scripts/qml-lint $(TEST_DIR)
	scripts/lock-check $(TEST_DIR) $(JOBS)

# asio's recycling allocator pairs `operator new` with `free` in some translation units, which
# AddressSanitizer reports as a mismatch although glibc serves both from one heap.
test-run:
	ASAN_OPTIONS=alloc_dealloc_mismatch=0 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp \
	  scripts/test-session ctest --test-dir $(TEST_DIR) --output-on-failure -j $(TEST_JOBS) --timeout 600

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
