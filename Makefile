# Entry points for people and CI. Every target installs what is missing on a
# Debian machine first.
#
#   make demo                 a simulated walk put together by scanslam, and its map
#   make demo DATA=log.gz     the same for the scans of a CARMEN log
#   make test                 every test suite, ending "N passed, M failed, K skipped"
#   make package              the Octave package archive, in build/package
#   make fuzz SEED=1 N=10000  N random calls of each plug-in
#   make sanitize             the C++ tests under AddressSanitizer and UBSan
#   make memcheck             the Octave suites and a fuzz run under valgrind
#   make bench                benchmarks against peers and the machine's limit

BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
DATA ?=
SEED ?= 1
N ?= 10000
# The build's nested makes would otherwise announce every directory change.
MAKEFLAGS += --no-print-directory

BUILD_PACKAGES := cmake g++ make octave octave-dev libgtest-dev libbenchmark-dev valgrind libmpfr-dev \
  libeigen3-dev clang-format
# Octave only recommends gnuplot, its default font and Ghostscript, without
# which print -dpng silently writes no figure on a fresh machine.
DEMO_PACKAGES := gnuplot-nox fonts-dejavu-core fonts-freefont-otf ghostscript
# Octave's parallel package: matchbatch's local processes and cluster servers.
PARALLEL_PACKAGES := octave-parallel
# The i386 and 32-bit Windows builds and wine, for the cross-platform tests.
PLATFORM_PACKAGES := g++-multilib g++-mingw-w64-i686 wine wine32:i386 libgtest-dev:i386

.PHONY: all deps build test demo package fuzz sanitize memcheck bench clean

all: build

deps:
	@scripts/install-deps.sh $(BUILD_PACKAGES) $(DEMO_PACKAGES) $(PARALLEL_PACKAGES) $(PLATFORM_PACKAGES)

# CMAKE_FLAGS as last configured, kept in the build folder: when they differ
# from this run's, the file is rewritten and the build configured afresh, so
# that changed flags reach the build and dropped ones are forgotten.
FLAGS_FILE := $(BUILD)/cmake-flags
ifeq ($(wildcard $(FLAGS_FILE)),)
  FLAGS_CHANGED := yes
else ifneq ($(file <$(FLAGS_FILE)),$(CMAKE_FLAGS))
  FLAGS_CHANGED := yes
endif
ifdef FLAGS_CHANGED
  $(shell mkdir -p $(BUILD))
  $(file >$(FLAGS_FILE),$(CMAKE_FLAGS))
endif

$(BUILD)/CMakeCache.txt: $(FLAGS_FILE) | deps
	rm -f $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DSCANALIGN_ALLOCATION_HOOK=ON $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	@tests/run_all.sh $(BUILD)

# DATA is handed to the script as one word, in single quotes (a quote inside
# it closed, escaped and reopened), its value taken as written, so that a
# file name with spaces, $ or shell syntax reaches the script as a name.
demo: build
	@scripts/demo.sh '$(subst ','\'',$(BUILD))' '$(subst ','\'',$(value DATA))'

package: deps
	@scripts/make-package.sh $(BUILD)/package

fuzz: build
	tests/fuzz/run_fuzz.sh $(BUILD)/mex $(SEED) $(N)

sanitize: deps
	scripts/sanitize.sh $(BUILD)-sanitize

memcheck: deps
	cmake -S . -B $(BUILD)-memcheck -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCANALIGN_ALLOCATION_HOOK=ON
	cmake --build $(BUILD)-memcheck -j $(JOBS)
	scripts/memcheck.sh $(BUILD)-memcheck/mex $(BUILD)-memcheck/mex-allocation-hook

bench: deps
	scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-memcheck $(BUILD)-bench
