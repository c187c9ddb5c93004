# The two commands of the README, `make demo` and `make test`, and the
# Debian packages, `make deb`.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
DEB_BUILD ?= build-deb

PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: deps deps-run deps-deb programs build build-asan demo test deb bench install uninstall clean

# What each command needs from Debian (scripts/ensure-deps.sh
# run|build|deb|test): `make build` what building needs, `make test` all.
deps:
	@scripts/ensure-deps.sh test
deps-run:
	@scripts/ensure-deps.sh run
.PHONY: deps-build
deps-build:
	@scripts/ensure-deps.sh build
# `make test` has every test package installed before its first test starts;
# `make build` alone installs only what building needs.
BUILD_DEPS = $(if $(filter test,$(MAKECMDGOALS)),deps,deps-build)
deps-deb:
	@scripts/ensure-deps.sh deb

# The programs alone: no tests, no benchmarks, no GoogleTest needed.
programs: deps-run
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUEDECK_WERROR=ON -DCUEDECK_TESTS=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The programs, the tests and the benchmark programs.
build: $(BUILD_DEPS)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUEDECK_WERROR=ON -DCUEDECK_TESTS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cmake --build $(BUILD) -j $(JOBS) --target bench_programs

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCUEDECK_WERROR=ON -DCUEDECK_SANITIZE=ON -DCUEDECK_TESTS=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# Builds a demo drive (generated intro and songs) and starts the jukebox on it.
demo: programs
	scripts/run-demo.sh $(BUILD)

# The Debian packages cuedeck and cuedeck-web, into $(DEB_BUILD)/.
deb: deps-deb
	scripts/build-deb.sh $(DEB_BUILD) $(JOBS)

# All tests, once in a normal build and once under ASan+UBSan; the package
# test checks the packages that `deb` has just built.
test: build build-asan deb
	cd $(BUILD) && CUEDECK_DEB_DIR=$(abspath $(DEB_BUILD)) ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# Some benchmarks live beside the tests, which they need configured.
bench: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUEDECK_TESTS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target bench

# Installs what `make build` built, stripped, under $(DESTDIR)$(PREFIX), and
# the systemd units and entries under $(DESTDIR)/usr/lib, where systemd
# reads them. It never runs the package manager: a missing build is made
# with what is there, the programs alone (no GoogleTest needed).
install:
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUEDECK_TESTS=OFF >/dev/null
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	scripts/install.sh $(BUILD) "$(DESTDIR)"

# Removes every file the last install put there, and the folders it made
# that are left empty.
uninstall:
	scripts/uninstall.sh $(BUILD)/install_manifest.txt "$(DESTDIR)"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(DEB_BUILD)
