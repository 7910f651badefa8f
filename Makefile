# Entry points for people and CI. `make test` and `make demo` install what is
# missing on a Debian machine, build, and run.

BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

BUILD_PACKAGES := cmake g++ make octave octave-dev libgtest-dev libbenchmark-dev

.PHONY: all deps build test clean

all: build

deps:
	@scripts/install-deps.sh $(BUILD_PACKAGES)

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	@tests/run_all.sh $(BUILD)

clean:
	rm -rf $(BUILD)
