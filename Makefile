# The two commands of the README, `make demo` and `make test`, and the
# Debian packages, `make deb`.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
DEB_BUILD ?= build-deb

PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: deps deps-run deps-deb programs build build-asan demo test test-normal-build build-behind-tests deb bench install uninstall clean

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
# test checks the packages that `deb` has just built. The normal build's
# tests mostly wait on real time (songs played, idle passes, slow clients),
# so the sanitizer build and the packages are made meanwhile at the lowest
# priority, their output in $(ASAN_BUILD)-and-deb.log (shown if they fail);
# the package test follows once the packages are there. The sanitizer
# build leaves out the tests labelled plain_build_only (browser, share,
# heard gaps), whose time goes to programs the sanitizers do not see or to
# limits only the normal build can keep.
test: build
	$(MAKE) --no-print-directory -j2 test-normal-build build-behind-tests
	cd $(BUILD) && CUEDECK_DEB_DIR=$(abspath $(DEB_BUILD)) ctest --output-on-failure -R '^PackageTest[.]'
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) -LE plain_build_only

# Parts of `test`: the normal build's tests but the package test, and the
# builds made while they run.
test-normal-build:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -E '^PackageTest[.]'
build-behind-tests:
	@echo "building $(ASAN_BUILD) and the packages at the lowest priority into $(ASAN_BUILD)-and-deb.log"
	@MAKEFLAGS= nice -n 19 $(MAKE) --no-print-directory build-asan deb JOBS=$(JOBS) >$(ASAN_BUILD)-and-deb.log 2>&1 || \
	  { cat $(ASAN_BUILD)-and-deb.log; echo "the sanitizer build or the packages failed (above)" >&2; exit 1; }

# The benchmarks (bench/) use the tests' support, which they need configured.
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
	rm -rf $(BUILD) $(ASAN_BUILD) $(DEB_BUILD) $(ASAN_BUILD)-and-deb.log
