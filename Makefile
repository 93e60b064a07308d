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

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# make run RUN_ARGS="--window --stats" passes options on.
RUN_ARGS ?=
run: build
	@$(BUILD)/hosts/desktop/ifsdrift $(RUN_ARGS)

clean:
	rm -rf $(BUILD) out

# Every bench/*.sh in name order, each given the build folder.
.PHONY: bench
bench: build
	@scripts/install-deps build bench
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
