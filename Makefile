# The two commands of the README:
#   make demo   build the library and kemtrack only, then run kemtrack's built-in demo
#   make test   configure, build and run the whole test suite
# Further targets: test32 (i686 build), test-arm64 and test-armhf (ARM builds run
# under qemu-user), test-asan (ASan + UBSan), test-clang-asan
# (the same with clang and its further checks), bench, docs, ci.
# JOBS=N limits the build's (and ctest's) parallelism; the default is every core.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
BUILD ?= build

.PHONY: all demo test test32 test-arm64 test-armhf test-asan test-clang-asan test-tsan bench docs ci bootstrap clean

all: build-native

bootstrap:
	@bash tools/bootstrap.sh --test

build-native: bootstrap
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEM_BUILD_TESTS=ON -DKEM_BUILD_BENCH=ON
	$(CMAKE) --build $(BUILD) -j $(JOBS)

# The demo needs neither GoogleTest nor Google Benchmark: the same build tree,
# configured without tests and benchmarks, builds kemtrack and the library only.
demo:
	@bash tools/bootstrap.sh
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEM_BUILD_TESTS=OFF -DKEM_BUILD_BENCH=OFF
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target kemtrack
	$(BUILD)/tools/kemtrack/kemtrack --demo

test: build-native
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test32:
	@bash tools/bootstrap.sh --test --i686
	$(CMAKE) -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEM_BUILD_BENCH=OFF
	$(CMAKE) --build build-i686 -j $(JOBS)
	cd build-i686 && ctest --output-on-failure -j $(JOBS)

# 64- and 32-bit ARM (armv7-a, NEON, hard float) with Debian's cross compilers;
# ctest runs the test programs under qemu-user (the toolchain files name it as
# CMake's cross-compiling emulator). Left out there, to keep each within a few
# minutes on two cores: the allocation-failure walks (the same code on every
# target; native, i686 and ASan builds run them), and the tests that start a
# program of the target themselves (kemtrack, a fresh copy of the test program,
# an installed consumer), which only ctest knows to start under the emulator.
ARM_TESTS_LEFT_OUT = ^AllocationWalk|^(KemtrackCli|KemtrackSeed|DemoRun)\.|^KemtrackVideo\.BuiltWithoutFfmpeg|^install\.consumers$$
ARM_TESTS_LEFT_OUT := $(ARM_TESTS_LEFT_OUT)|^RandomState\.(ZeroStateIsAFreshProcessesSequence|FreshProcessesOfEachCLibraryStartAtZero)$$
ARM_CONFIGURE = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEM_BUILD_BENCH=OFF -DKEM_BUILD_JAVA=OFF -DKEM_BUILD_PYTHON=OFF

# One recipe for both: build-arm64 or build-armhf, with the target's toolchain file.
test-arm64: ARM_TOOLCHAIN := aarch64-linux-gnu
test-armhf: ARM_TOOLCHAIN := arm-linux-gnueabihf
test-arm64 test-armhf:
	@bash tools/bootstrap.sh --test --arm
	$(CMAKE) -S . -B build-$(@:test-%=%) -DCMAKE_TOOLCHAIN_FILE=cmake/$(ARM_TOOLCHAIN).cmake $(ARM_CONFIGURE)
	$(CMAKE) --build build-$(@:test-%=%) -j $(JOBS)
	cd build-$(@:test-%=%) && ctest --output-on-failure -j $(JOBS) -E '$(ARM_TESTS_LEFT_OUT)'

test-asan: bootstrap
	$(CMAKE) -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKEM_SANITIZE=address,undefined -DKEM_BUILD_BENCH=OFF
	$(CMAKE) --build build-asan -j $(JOBS)
	cd build-asan && KEM_ALLOC_WALK_STRIDE=17 ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The whole project (library, tests, tools; not the bindings) with clang,
# optimised, under ASan + UBSan with the checks gcc lacks: float-cast-overflow
# (in clang's undefined set) everywhere, implicit conversions that change a
# value in the library's own sources.
test-clang-asan: bootstrap
	CC=clang CXX=clang++ $(CMAKE) -S . -B build-clang-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKEM_SANITIZE=address,undefined,float-cast-overflow -DKEM_SANITIZE_LIBRARY=implicit-conversion \
	  -DKEM_BUILD_BENCH=OFF -DKEM_BUILD_JAVA=OFF -DKEM_BUILD_PYTHON=OFF
	$(CMAKE) --build build-clang-asan -j $(JOBS)
	cd build-clang-asan && KEM_ALLOC_WALK_STRIDE=17 ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# ThreadSanitizer: the library plus the threads tests.
test-tsan: bootstrap
	$(CMAKE) -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEM_SANITIZE=thread -DKEM_BUILD_BENCH=OFF -DKEM_BUILD_TOOLS=OFF
	$(CMAKE) --build build-tsan -j $(JOBS) --target kem_threads_tests
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -R '^Threads\.'

bench: build-native
	$(BUILD)/bench/kem_bench

# The API reference of the public headers: $(BUILD)/docs/html/index.html. Fails
# when anything in the integrator's headers is undocumented.
docs:
	@bash tools/bootstrap.sh --docs
	@bash docs/make_reference.sh $(BUILD)/docs

ci: test test32 test-arm64 test-armhf test-asan test-clang-asan test-tsan

clean:
	rm -rf $(BUILD) build-i686 build-arm64 build-armhf build-asan build-clang-asan build-tsan build-demo
