# Entry points for people and CI. Every target installs what is missing on a
# Debian machine first.
#
#   make demo                 align a simulated scan pair and draw it
#   make demo DATA=log.gz     align consecutive scan pairs of a CARMEN log
#   make test                 every test suite, ending "N passed, M failed"
#   make package              the Octave package archive, in build/package

BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
DATA ?=

BUILD_PACKAGES := cmake g++ make octave octave-dev libgtest-dev libbenchmark-dev
# Octave only recommends gnuplot, which the demo prints its figure with.
DEMO_PACKAGES := gnuplot-nox fonts-dejavu-core

.PHONY: all deps build test demo package clean

all: build

deps:
	@scripts/install-deps.sh $(BUILD_PACKAGES) $(DEMO_PACKAGES)

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	@tests/run_all.sh $(BUILD)

demo: build
	@scripts/demo.sh $(BUILD) $(DATA)

package: deps
	@scripts/make-package.sh $(BUILD)/package

clean:
	rm -rf $(BUILD)
