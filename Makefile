# Thin wrappers a newcomer runs; everything real lives in CMake and scripts/.
BUILD ?= build
SANITIZE ?= address,undefined
JOBS ?= $(shell nproc)

.PHONY: setup run test test-tsan bench fuzz clean

setup:
	bash scripts/setup.sh

# Sets up, builds the service (Release) and runs it in the foreground on
# 127.0.0.1:25500 from the repository's folder, next to the pref.example
# files, base/ and rules/: on its first start it seeds pref.toml from the
# TOML example.
# Ctrl-C stops it.
run: setup
	cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_BUILD_BENCH=ON
	cmake --build build-release -j $(JOBS) --target tidewrangler
	cp --remove-destination build-release/tidewrangler ./tidewrangler
	./tidewrangler

# Sets up, checks that no folder includes a higher one, builds with
# AddressSanitizer and UndefinedBehaviorSanitizer, runs every test, then runs
# the concurrency tests under ThreadSanitizer.
test: setup
	.ci/check-includes
	cmake -S . -B $(BUILD) -G Ninja -DTW_SANITIZE=$(SANITIZE)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) test-tsan

test-tsan:
	cmake -S . -B $(BUILD)-tsan -G Ninja -DTW_SANITIZE=thread -DTW_BUILD_BENCH=OFF
	cmake --build $(BUILD)-tsan -j $(JOBS) --target tsan_tests
	ctest --test-dir $(BUILD)-tsan --output-on-failure -j $(JOBS) -L tsan

# Optimised build with the benchmarks; run them from build-release/bench/.
bench: setup
	cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_BUILD_BENCH=ON
	cmake --build build-release -j $(JOBS)

# The fuzz programs of fuzz/, built by clang with AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer into build-fuzz/, each run for
# FUZZ_SECONDS over a copy of its seed corpus. Not part of `make test`.
FUZZ_SECONDS ?= 60
fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTW_SANITIZE=address,undefined -DTW_BUILD_FUZZ=ON -DTW_BUILD_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	bash scripts/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(BUILD)-tsan build-release build-fuzz tidewrangler
