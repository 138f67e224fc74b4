# Kestle: `make run` starts the application, `make test` runs every test, `make fuzz` the fuzz targets.
BUILD ?= build
# The checks build: the core and its tests with sanitizers, and the fuzz targets (clang).
CHECKS ?= $(BUILD)-checks
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
# ccache keys on paths relative to the clone, so every clone and worktree shares one cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
# -Werror changes no object, so it does not split the cache: a compile that warns fails and stores nothing.
export CCACHE_IGNOREOPTIONS := -Werror

.PHONY: setup configure build checks-configure checks-build test fuzz format run bench clean

setup:
	@bash scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

checks-configure: setup
	@CC=clang CXX=clang++ cmake -S . -B $(CHECKS) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTLE_CHECKS=ON >/dev/null

checks-build: checks-configure
	@cmake --build $(CHECKS) -j $(JOBS)

# Both builds at once, then every suite (the sanitized tests and the fuzz smoke among them).
test:
	@$(MAKE) --no-print-directory -j2 build checks-build
	@KESTLE_CHECKS_BUILD=$(CHECKS) bash scripts/test-all $(BUILD)

# Every fuzz target for FUZZ_SECONDS each (make fuzz FUZZ_SECONDS=300 FUZZ_TARGETS="docx fonts").
fuzz: checks-configure
	@cmake --build $(CHECKS) -j $(JOBS) --target fuzzers
	@bash scripts/fuzz $(CHECKS) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

format:
	@bash scripts/cpp-files | xargs -0 clang-format -i

run: build
	@bash scripts/run $(BUILD)

bench: configure
	@bash scripts/setup --bench
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/bin/bench_*; do [ -x "$$b" ] || continue; echo "== $$(basename $$b)"; "$$b" || exit 1; done
	@cmake --build $(BUILD) -j $(JOBS) --target kestle-devserver ui_dist
	@echo "== page: editor" && cd app/ui && KESTLE_DEVSERVER=$(abspath $(BUILD))/bin/kestle-devserver npx playwright test -c bench/playwright.config.ts

clean:
	rm -rf $(BUILD)
