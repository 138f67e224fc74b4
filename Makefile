# Kestle: `make run` starts the application, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
# ccache keys on paths relative to the clone, so every clone and worktree shares one cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: setup configure build test run bench clean

setup:
	@bash scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@bash scripts/test-all $(BUILD)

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
