# The two commands of the README: `make run` and `make test`.
# Both install what is missing, configure and build first.

JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps deps-run run install test build build-asan build-tsan build-fuzz test-plain \
        test-asan test-tsan test-fuzz bench screenshot clean

# `make run` and `make install` need only what building and running need;
# everything else (the tests' tool chain) comes with `deps`.
deps-run:
	@scripts/install-deps run

deps:
	@scripts/install-deps test

build: deps
	@cmake -S . -B build -G Ninja -DBUILD_TESTING=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS)

build-asan: deps
	@cmake -S . -B build-asan -G Ninja -DTARVEL_SANITIZE=address $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-asan -j $(JOBS)

# The ThreadSanitizer step runs only the tests labelled tsan: it builds
# their programs (tsan_tests), not the whole tree.
build-tsan: deps
	@cmake -S . -B build-tsan -G Ninja -DTARVEL_SANITIZE=thread $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target tsan_tests

build-fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTARVEL_FUZZ=ON \
	  -DTARVEL_SANITIZE=address $(CMAKE_FLAGS) >/dev/null
	@targets=$$(ninja -C build-fuzz -t targets all | grep -o '^fuzz_[a-z_]*' | sort -u); \
	  [ -z "$$targets" ] || cmake --build build-fuzz -j $(JOBS) --target $$targets

# A first configure for `make run` leaves the tests out (they need the
# test packages); a build folder that has them keeps them.
RUN_CONFIGURE = $(if $(wildcard build/CMakeCache.txt),,-DBUILD_TESTING=OFF)

# make install [PREFIX=/usr/local] [DESTDIR=/staging]
PREFIX ?= /usr/local
install: deps-run
	@cmake -S . -B build -G Ninja $(RUN_CONFIGURE) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS) --target tarvelmain tarvel-render tarvel_lv2
	@DESTDIR=$(DESTDIR) cmake --install build

# Only what running needs: the program and its libraries, not the tests.
run: deps-run
	@cmake -S . -B build -G Ninja $(RUN_CONFIGURE) $(CMAKE_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS) --target tarvelmain
	@build/bin/tarvelmain

test-plain: build
	@cd build && ctest --output-on-failure -j $(JOBS) --timeout 600 -LE tsan-only

# build-asan leaves out the programs only the end-to-end tests use; the
# GoogleTest programs among them stand as NAME_NOT_BUILT tests, which this
# run leaves out with the end-to-end tests themselves.
test-asan: build-asan
	@cd build-asan && ctest --output-on-failure -j $(JOBS) --timeout 900 -LE 'e2e|tsan-only' -E '_NOT_BUILT$$'

# A test labelled tsan whose program is not in tsan_tests would be missing
# from build-tsan without a word: where build/ has been built, its tsan
# tests are held against build-tsan's.
TSAN_TESTS = ctest --test-dir $(1) -N -L tsan 2>/dev/null | sed -n 's/^ *Test *\#[0-9]*: //p' | sort
test-tsan: build-tsan
	@$(call TSAN_TESTS,build-tsan) >build-tsan/tsan-tests.txt
	@if [ -f build/CTestTestfile.cmake ]; then \
	  missing=$$($(call TSAN_TESTS,build) | comm -23 - build-tsan/tsan-tests.txt); \
	  if [ -n "$$missing" ]; then \
	    echo "labelled tsan, but build-tsan lacks them (their program belongs in tsan_tests, tests/CMakeLists.txt):"; \
	    echo "$$missing"; exit 1; \
	  fi; \
	fi
	@cd build-tsan && ctest --output-on-failure -j $(JOBS) --timeout 900 -L tsan

test-fuzz: build-fuzz
	@scripts/run-fuzzers build-fuzz

test: test-plain test-asan test-tsan test-fuzz

bench: build
	@scripts/run-benchmarks build

screenshot: build
	@scripts/screenshot build docs/main-window.png

clean:
	rm -rf build build-asan build-tsan build-fuzz
