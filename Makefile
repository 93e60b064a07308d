# The two commands of the README, and the ones around them.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c

.PHONY: all build configure test run clean

all: build

# Progress, not noise: what is being built, without make's own chatter.
QUIET_BUILD = grep --line-buffered -v -e '^\[ *[0-9]*%\] Built target' -e 'Entering directory' -e 'Leaving directory' \
  -e '^Consolidate compiler generated dependencies' -e '^Scanning dependencies' || true

configure:
	@scripts/install-deps build test
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory | { $(QUIET_BUILD); }

# One line a test where the output is not a terminal, one line in all where it
# is (scripts/test-progress); a failed test's output in full either way.
# The page's test needs the site and a headless Chromium.
test: build web
	@scripts/install-deps web-test
	@ctest --test-dir $(BUILD) --output-on-failure --progress -j $(JOBS) | scripts/test-progress

# make run RUN_ARGS="--window --stats" passes options on; it builds ifsdrift alone.
RUN_ARGS ?=
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target ifsdrift -- --no-print-directory | { $(QUIET_BUILD); }
	@$(BUILD)/hosts/ifsdrift/ifsdrift $(RUN_ARGS)

clean:
	@if [ -f $(BUILD)/install_manifest.txt ]; then \
	  echo "make clean: note that $(BUILD)/install_manifest.txt lists what make install put in place;"; \
	  echo "  without it make uninstall cannot remove that: run make uninstall first if you mean to."; fi
	rm -rf $(BUILD) $(WEB_BUILD) out

# The browser page, a static site in $(WEB_BUILD)/site. Emscripten's
# optimiser needs the acorn that Debian installs under /usr/share/nodejs,
# which a node from elsewhere does not search.
WEB_BUILD ?= build-web
WEB_PORT ?= 8000
.PHONY: web serve
web:
	@scripts/install-deps web
	@{ NODE_PATH=/usr/share/nodejs emcmake cmake -S hosts/web/site -B $(WEB_BUILD) 2>&1 >/dev/null | { grep -v '^configure: ' || true; }; } >&2
	@NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS) -- --no-print-directory | { $(QUIET_BUILD); }
	$(if $(filter web,$(MAKECMDGOALS)),@echo "site: $(WEB_BUILD)/site")

serve: web
	@echo "serving $(WEB_BUILD)/site at http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C stops)"
	@python3 -m http.server --bind 127.0.0.1 --directory $(WEB_BUILD)/site $(WEB_PORT)

# Every bench/*.sh in name order, each given the build folder.
.PHONY: bench
bench: build web
	@scripts/install-deps build bench web-test
	@for script in bench/*.sh; do [ -e "$$script" ] || continue; echo "== $$script"; bash "$$script" "$(BUILD)" || exit 1; done

# make install PREFIX=/usr/local DESTDIR=/tmp/stage; make uninstall removes
# every file and every folder that install added, and refuses a DESTDIR other
# than the install's (scripts/install-tree keeps both beside the manifest).
PREFIX ?= /usr/local
.PHONY: install uninstall package
install: build
	@scripts/install-tree install $(BUILD) "$(PREFIX)" "$(DESTDIR)"

uninstall:
	@scripts/install-tree uninstall $(BUILD) $(if $(filter undefined,$(origin DESTDIR)),,"$(DESTDIR)")

# make package: $(BUILD)/ifsdrift_VERSION_ARCH.deb, checked by lintian.
package: build
	@scripts/install-deps package
	@cd $(BUILD) && cpack -G DEB | grep -e 'package: '
	@lintian --fail-on error $(BUILD)/ifsdrift_*.deb 2>&1 | { grep -v 'root privileges' || true; }

# The whole test suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then a short soak of the renderer under them (CI runs both).
ASAN_BUILD ?= build-asan
SOAK_CI_FRAMES ?= 20000
# The hosts catch SIGSEGV, SIGBUS and SIGFPE themselves (to give the terminal
# back before the process ends by the fault), and the suite sends them on
# purpose: ASan must leave those signals to them. Memory errors are still
# found by its instrumentation, which needs no signal.
export ASAN_OPTIONS ?= strict_string_checks=1:handle_segv=0:handle_sigbus=0:handle_sigfpe=0
export UBSAN_OPTIONS ?= print_stacktrace=1

.PHONY: build-asan test-asan
build-asan:
	@scripts/install-deps build test
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIFSDRIFT_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) -- --no-print-directory | { $(QUIET_BUILD); }

test-asan: build-asan
	@ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)
	@scripts/soak $(ASAN_BUILD)/hosts/ifsdrift-render/ifsdrift-render $(SOAK_CI_FRAMES) $(SOAK_SEED)

# A million frames of the sanitized renderer with random command keys; the
# seed is printed, SOAK_SEED=S repeats a run.
SOAK_FRAMES ?= 1000000
SOAK_SEED ?=
.PHONY: soak
soak: build-asan
	@scripts/soak $(ASAN_BUILD)/hosts/ifsdrift-render/ifsdrift-render $(SOAK_FRAMES) $(SOAK_SEED)

# Every libFuzzer target for FUZZ_SECONDS each, built with clang in its own folder.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz:
	@scripts/install-deps build fuzz
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DIFSDRIFT_FUZZ=ON -DIFSDRIFT_TESTS=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@scripts/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)
