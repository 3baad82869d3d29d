# Two commands for a fresh Debian 12 machine: `make run` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# make run DRIVER=odbc runs the service on the demo store through the SQLite ODBC driver (native:
# the SQLite C API); without it config.ini keeps the driver it names.
DRIVER ?=

# ccache shares compilations between clones of the project and survives the precompiled headers.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: run test test-asan build-asan test-tsan build-tsan build build-run deps configure demo lint clean bench

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only what the service, the demo and the stand-ins need (target ov_run); `make test` builds the rest.
build-run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target ov_run

demo: build-run
	@scripts/make-demo $(BUILD)

run: demo
	@scripts/run-demo $(BUILD) $(DRIVER)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# The sanitizer build compiles only the tests and what they load (target ov_tests).
build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DOV_SANITIZE=ON -DOV_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target ov_tests

# The ThreadSanitizer run, with no timings of its own, starts the slowest tests of the plain run
# first (its cases bear the same names), so that none of them is left alone at the end.
define seed_test_costs
	@mkdir -p $(1)/Testing/Temporary
	@[ -e $(1)/Testing/Temporary/CTestCostData.txt ] || \
	  cp $(BUILD)/Testing/Temporary/CTestCostData.txt $(1)/Testing/Temporary/ 2>/dev/null || true
endef

test-asan: build-asan
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

# The ThreadSanitizer build compiles only the programs whose tests carry the label "concurrency"
# (target ov_concurrency_tests) and runs only those tests.
build-tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DOV_SANITIZE_THREAD=ON -DOV_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target ov_concurrency_tests

test-tsan: build-tsan
	$(call seed_test_costs,$(TSAN_BUILD))
	@cd $(TSAN_BUILD) && TSAN_OPTIONS="second_deadlock_stack=1 $(TSAN_OPTIONS)" \
	  ctest -L concurrency --output-on-failure -j $(JOBS) --timeout 600

bench: build
	@for b in $(BUILD)/bin/*_bench; do echo "== $$b"; $$b; done

lint:
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
