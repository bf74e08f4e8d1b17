# The commands a person needs: `make demo`, `make test` (quick: the default build and every
# suite) and `make check` (what CI runs: `make test`, then the sanitizer builds, clang's
# thread-safety build and a fuzz round).
JOBS ?= $(shell nproc)
WERROR ?= ON
SANITIZER_ENV = \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  TSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1

# Seconds per fuzz target: `make fuzz` for a real search, `make test-fuzz` for the CI's short run.
FUZZ_SECONDS ?= 300
FUZZ_TEST_SECONDS ?= 30

# Where `make install` puts the programs, the assets, the user unit and the desktop entry.
PREFIX ?= /usr/local
# The live page's demo: an hour of the demo's clock lasts this many seconds.
SERVE_HOUR ?= 10

.PHONY: deps deps-programs programs build $(BUILDS) test check test-asan test-tsan test-fuzz fuzz demo serve install uninstall deb test-deb bench format clean

deps:
	@scripts/install-deps

# What building and running the programs need, without the test stack (browser, compositors,
# clang): a newcomer's `make demo` installs only these.
deps-programs:
	@scripts/install-deps run build

# One rule for every build: build-<preset> configures and builds that CMake preset.
BUILDS = build-default build-asan build-tsan build-fuzz build-thread-safety

build: build-default

$(BUILDS): build-%: deps
	cmake --preset $* -DTESSARY_WERROR=$(WERROR) $(if $(filter default,$*),-DTESSARY_BUILD_TESTS=ON -DTESSARY_BUILD_BENCH=ON) >/dev/null
	cmake --build --preset $* -j $(JOBS)

# The two programs in the default build. A first configuration leaves the suites and the
# benchmarks out (their packages may be missing); `make test` turns them on in the same folder,
# so nothing is built twice, and a later `make demo` keeps them.
programs: deps-programs
	cmake --preset default -DTESSARY_WERROR=$(WERROR) $(if $(wildcard build/CMakeCache.txt),,-DTESSARY_BUILD_TESTS=OFF -DTESSARY_BUILD_BENCH=OFF) >/dev/null
	cmake --build --preset default -j $(JOBS) --target tessary-widget tessaryctl tessary-layer-surfaces

# Every suite in the default build, the fuzz targets' seed replays among them.
test: build-default
	ctest --preset default -j $(JOBS)

test-asan test-tsan: test-%: build-%
	$(SANITIZER_ENV) ctest --preset $* -j $(JOBS)

test-fuzz: build-fuzz
	FUZZ_SECONDS=$(FUZZ_TEST_SECONDS) scripts/run-fuzzers

check: test test-asan test-tsan build-thread-safety test-fuzz test-deb

fuzz: build-fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/run-fuzzers

demo: programs
	build/bin/tessary-widget --demo --out demo-out

serve: programs
	build/bin/tessary-widget --serve --demo --demo-hour $(SERVE_HOUR) --set reload_interval=0 --out serve-out

# The programs alone, in a Release build of their own (build-install/), with only what
# building and running them need; installed stripped. `make uninstall` removes exactly what
# the last `make install` put down (build-install/install_manifest.txt).
install:
	scripts/install-deps run build
	cmake --preset install -DTESSARY_WERROR=$(WERROR) >/dev/null
	cmake --build --preset install -j $(JOBS)
	cmake --install build-install --prefix $(PREFIX) --strip

uninstall:
	scripts/uninstall build-install/install_manifest.txt $(PREFIX)

# The Debian package, build-deb/tessary-widget_VERSION_ARCH.deb, from the same install rules
# in a build of its own; MAINTAINER="Name <address>" names its maintainer.
deb:
	scripts/install-deps run build package
	JOBS=$(JOBS) scripts/build-deb

# The package checked: lintian, appstreamcli, desktop-file-validate, its files against the
# install rules'; as root also installed with apt-get, run, and purged to nothing.
test-deb: deb
	scripts/install-deps test
	scripts/test-deb

# The benchmarks beside their floors, then the widget's footprint as a running --serve.
bench: build
	build/bin/tessary-bench --benchmark_counters_tabular=true --benchmark_out=build/bench.json --benchmark_out_format=json && scripts/bench-table build/bench.json
	scripts/measure-footprint build/bin

format:
	find src apps emulator tests bench fuzz -name '*.h' -o -name '*.cpp' | xargs clang-format -i

clean:
	rm -rf build build-asan build-tsan build-fuzz build-thread-safety build-install build-deb demo-out serve-out
	rm -rf debian/changelog debian/tessary-widget debian/.debhelper debian/tmp debian/files \
	  debian/*.substvars debian/debhelper-build-stamp
