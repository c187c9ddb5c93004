# The two commands of the README: `make demo` and `make test`.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan

PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: deps build build-asan demo test bench install uninstall clean

deps:
	@scripts/ensure-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUEDECK_WERROR=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cmake --build $(BUILD) -j $(JOBS) --target bench_programs

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCUEDECK_WERROR=ON -DCUEDECK_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# Builds a demo drive (generated intro and songs) and starts the jukebox on it.
demo: build
	scripts/run-demo.sh $(BUILD)

# All tests, once in a normal build and once under ASan+UBSan.
test: build build-asan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target bench

# Installs what `make build` built, stripped, under $(DESTDIR)$(PREFIX). It
# never runs the package manager: a missing build is made with what is there.
install:
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --strip

# Removes every file the last install put there, and the folders it made
# that are left empty.
uninstall:
	scripts/uninstall.sh $(BUILD)/install_manifest.txt "$(DESTDIR)"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
