# The two commands of the README, and the ones around them.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all build test run clean

all: build

build:
	@scripts/install-deps build test
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build web
	@scripts/install-deps web-test
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# make run RUN_ARGS="--window --stats" passes options on.
RUN_ARGS ?=
run: build
	@$(BUILD)/hosts/desktop/ifsdrift $(RUN_ARGS)

clean:
	rm -rf $(BUILD) $(WEB_BUILD) out

# The browser page, a static site in $(WEB_BUILD)/site. Emscripten's
# optimiser needs the acorn that Debian installs under /usr/share/nodejs,
# which a node from elsewhere does not search.
WEB_BUILD ?= build-web
WEB_PORT ?= 8000
.PHONY: web serve
web:
	@scripts/install-deps web
	@NODE_PATH=/usr/share/nodejs emcmake cmake -S hosts/web/site -B $(WEB_BUILD) >/dev/null
	@NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS)
	@echo "site: $(WEB_BUILD)/site"

serve: web
	@echo "serving $(WEB_BUILD)/site at http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C stops)"
	@python3 -m http.server --bind 127.0.0.1 --directory $(WEB_BUILD)/site $(WEB_PORT)

# Every bench/*.sh in name order, each given the build folder.
.PHONY: bench
bench: build web
	@scripts/install-deps build bench web-test
	@for script in bench/*.sh; do [ -e "$$script" ] || continue; echo "== $$script"; bash "$$script" "$(BUILD)" || exit 1; done

# make install PREFIX=/usr/local DESTDIR=/tmp/stage; make uninstall (with the
# same DESTDIR) removes every file that the last install wrote, as listed in
# the build's install manifest.
PREFIX ?= /usr/local
.PHONY: install uninstall
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	@if [ ! -f $(BUILD)/install_manifest.txt ]; then echo "uninstall: nothing installed from $(BUILD)"; exit 1; fi
	@while IFS= read -r file || [ -n "$$file" ]; do rm -fv "$(DESTDIR)$$file"; done < $(BUILD)/install_manifest.txt
	@rm -f $(BUILD)/install_manifest.txt

# The whole test suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then a short soak of the renderer under them (CI runs both).
ASAN_BUILD ?= build-asan
SOAK_CI_FRAMES ?= 20000
export ASAN_OPTIONS ?= strict_string_checks=1
export UBSAN_OPTIONS ?= print_stacktrace=1

.PHONY: build-asan test-asan
build-asan:
	@scripts/install-deps build test
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIFSDRIFT_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: build-asan
	@ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)
	@scripts/soak $(ASAN_BUILD)/hosts/render/ifsdrift-render $(SOAK_CI_FRAMES) $(SOAK_SEED)

# A million frames of the sanitized renderer with random command keys; the
# seed is printed, SOAK_SEED=S repeats a run.
SOAK_FRAMES ?= 1000000
SOAK_SEED ?=
.PHONY: soak
soak: build-asan
	@scripts/soak $(ASAN_BUILD)/hosts/render/ifsdrift-render $(SOAK_FRAMES) $(SOAK_SEED)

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
