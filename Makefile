# The project's commands. `make run` and `make test` do all set-up on a fresh Debian machine.
BUILD_DIR ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test test-sanitized fuzz bench package format clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; then \
	  echo "No display found: run it under a virtual display, e.g. 'xvfb-run -a $(BUILD_DIR)/app/kelwick'."; \
	  exit 1; \
	fi
	@cd $(BUILD_DIR)/app && ./kelwick

# The suite runs every server-book case against a throwaway PostgreSQL server of its own.
test: build
	@scripts/with-test-server sh -c 'cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)'

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer in a
# second build folder; the first fault a sanitizer finds fails the run.
test-sanitized:
	@ASAN_OPTIONS=halt_on_error=1:detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  $(MAKE) --no-print-directory test BUILD_DIR=$(BUILD_DIR)-asan \
	  CMAKE_FLAGS="$(CMAKE_FLAGS) -DKEL_SANITIZE=ON -DKEL_BUILD_BENCH=OFF"

# The libFuzzer targets (fuzz/), built with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in a build folder of their own; only the core library is built besides them. Run them with
# fuzz/run (as CI does) or one at a time: build-fuzz/fuzz/fuzz_iso_date CORPUS_DIR.
FUZZ_BUILD_DIR ?= $(BUILD_DIR)-fuzz
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DKEL_FUZZ=ON \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS)

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do \
	  if [ -f "$$b" ] && [ -x "$$b" ]; then echo "== $$(basename $$b)"; QT_QPA_PLATFORM=offscreen "$$b" || exit 1; fi; \
	done

# A Debian package of the program: $(BUILD_DIR)/kelwick_<version>_<arch>.deb. It is built in a
# folder of its own with Debian's hardening flags; the test build keeps its own flags.
PACKAGE_DIR = $(BUILD_DIR)/package
package: deps
	@cmake -S . -B $(PACKAGE_DIR) -G Ninja $(CMAKE_FLAGS) -DKEL_HARDEN=ON \
	  -DKEL_BUILD_TESTS=OFF -DKEL_BUILD_BENCH=OFF -DKEL_BUILD_TOOLS=OFF >/dev/null
	@cmake --build $(PACKAGE_DIR) -j $(JOBS)
	@rm -f $(BUILD_DIR)/kelwick_*.deb $(PACKAGE_DIR)/kelwick_*.deb
	@cd $(PACKAGE_DIR) && cpack -G DEB >/dev/null && cp kelwick_*.deb ..
	@ls $(BUILD_DIR)/kelwick_*.deb

format:
	@find src tests bench tools fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD_DIR)
