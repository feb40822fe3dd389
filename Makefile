# Entry points for newcomers and CI.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE_Q = examples/hp_g27_part.fa
EXAMPLE_S = examples/hp_sjm180_part.fa

.PHONY: all build run test test-release test-sanitize test-tsan bench clean

all: build

build:
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS)

run: build
	./build/release/lumo $(EXAMPLE_Q) $(EXAMPLE_S) -S 1 -d 2

test: test-release test-sanitize test-tsan test-fuzz

test-release:
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS)
	cd build/release && ctest --output-on-failure --no-tests=error -j $(JOBS)

test-sanitize:
	cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMO_SANITIZE=ON
	cmake --build build/sanitize -j $(JOBS)
	cd build/sanitize && ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 ctest --output-on-failure --no-tests=error -j $(JOBS)

# The searches that run on several threads, under the thread sanitizer.
test-tsan:
	cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMO_TSAN=ON
	cmake --build build/tsan -j $(JOBS) --target lumo test_driver
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure --no-tests=error -R '^(ConcurrentSearch|Threads)\.' -j $(JOBS)

bench:
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DLUMO_BENCH=ON
	cmake --build build/bench -j $(JOBS)

clean:
	rm -rf build

# Further entry points (fuzzing and the like), one file each.
-include mk/*.mk
