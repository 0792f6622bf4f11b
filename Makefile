# A newcomer needs only make: see README.md.
BUILD          ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD     ?= fuzz-build
LINT_BUILD     ?= build-lint
FUZZ_SECONDS   ?= 60
JOBS           ?= $(shell nproc 2>/dev/null || echo 2)
# WERROR=ON turns every compiler warning into an error, as the CI builds
# do; CMAKE_ARGS passes anything else to each cmake configure.
WERROR         ?= OFF
CMAKE_ARGS     ?=
CONFIGURE       = -DVELMARIS_WERROR=$(WERROR) $(CMAKE_ARGS)

# The builds cmake runs are makes of their own; they need not say which
# folder they enter.
MAKEFLAGS += --no-print-directory

# The libFuzzer targets, fuzz/<name>_fuzzer.cpp, each with the longest
# input it is given: a data file well past its 19 lines, a burst of keys,
# a status file past its 64 KiB, a WAV header and a few seconds of its
# samples, a daemon's replies past the longest line they may hold, a
# broker's message past the 4 KiB a slot's may have.
FUZZERS                 = beacon_file key_decoder status_file wav chart_log map_log rig_reply slot_message
FUZZ_MAX_LEN_beacon_file = 70000
FUZZ_MAX_LEN_key_decoder = 4096
FUZZ_MAX_LEN_status_file = 70000
FUZZ_MAX_LEN_wav         = 100000
FUZZ_MAX_LEN_chart_log   = 20000
FUZZ_MAX_LEN_map_log     = 20000
FUZZ_MAX_LEN_rig_reply   = 4096
FUZZ_MAX_LEN_slot_message = 5000

.PHONY: all build build-tests run run-with-clock-right test test-sanitize bench fuzz format lint screenshots chart-picture map-picture page-picture deb clean

all: build

# The program alone: it needs no GoogleTest.
build:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CONFIGURE) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target velmaris

build-tests: build
	@cmake --build $(BUILD) -j $(JOBS)

# Trying the sample never moves this machine's clock, not even as root:
# the program starts without the right to set it and keeps its own offset.
# Where setpriv is missing, root is refused rather than handed the right.
NO_CLOCK_RIGHT = setpriv --bounding-set -sys_time --inh-caps -sys_time --

run: build
	@cd data && if command -v setpriv >/dev/null 2>&1; then \
	  exec $(NO_CLOCK_RIGHT) $(abspath $(BUILD))/velmaris; \
	elif [ "$$(id -u)" != 0 ]; then \
	  exec $(abspath $(BUILD))/velmaris; \
	else \
	  echo "make run: setpriv (util-linux) is missing, so as root the program would set this machine's clock;" >&2; \
	  echo "make run: install util-linux, run as another user, or use make run-with-clock-right" >&2; \
	  exit 1; \
	fi

# The same with whatever right the caller has: as root, or with the right
# given to the binary, + and - and the dialog set the system clock.
run-with-clock-right: build
	cd data && $(abspath $(BUILD))/velmaris

# Every test runs side by side with the others: each real-terminal script
# has a tmux server of its own, and none bounds the time the program takes.
RUN_TESTS = ctest --output-on-failure -j $(JOBS)

test: build-tests
	cd $(BUILD) && $(RUN_TESTS)

test-sanitize:
	@cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELMARIS_SANITIZE=ON $(CONFIGURE) >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && \
	  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 && \
	  $(RUN_TESTS)

bench: build
	@cmake --build $(BUILD) -j $(JOBS) --target velmaris_fake_rigd velmaris_alsa_capture_bench velmaris_listen_quality \
	  velmaris_listen_held_out velmaris_air_clock_bench velmaris_beacon_audio
	bash bench/run.sh $(BUILD)/velmaris

# Runs each fuzzer for FUZZ_SECONDS, one after the other; any crash, leak
# or sanitizer report fails. New inputs they find go to a scratch folder
# per fuzzer, not to the seeds.
fuzz:
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DVELMARIS_FUZZ=ON -DVELMARIS_TESTS=OFF $(CONFIGURE) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZERS:%=%_fuzzer)
	$(foreach f,$(FUZZERS),$(call run_fuzzer,$(f)))

# run_fuzzer NAME: one recipe line per fuzzer, so that make stops at the
# first that fails.
define run_fuzzer
	@mkdir -p $(FUZZ_BUILD)/corpus/$(1)
	$(FUZZ_BUILD)/$(1)_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=$(FUZZ_MAX_LEN_$(1)) -print_final_stats=1 \
	  -artifact_prefix=$(FUZZ_BUILD)/$(1)- $(FUZZ_BUILD)/corpus/$(1) fuzz/corpus/$(1)

endef

# The C++ files under version control, laid out by .clang-format.
CXX_SOURCES = $(shell git ls-files '*.cpp' '*.hpp')

# Lays every C++ file out as .clang-format says.
format:
	clang-format -i $(CXX_SOURCES)

# What CI checks beyond the tests: the layout, and clang-tidy over the
# program, the tests and the fuzzers. The compile commands come from a
# clang build with the fuzzers on, which only needs configuring.
lint:
	clang-format --dry-run --Werror $(CXX_SOURCES)
	@cmake -S . -B $(LINT_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DVELMARIS_FUZZ=ON $(CONFIGURE) >/dev/null
	run-clang-tidy -p $(LINT_BUILD) -quiet -j $(JOBS)

# Remakes the README's pictures doc/main_menu.png and doc/beacon_monitor.png
# from the real program in xterm under Xvfb (see doc/screenshots.sh for
# the Debian packages it needs).
screenshots: build
	bash doc/screenshots.sh $(BUILD)/velmaris doc

# Remakes the README's third picture, doc/chart.png: --chart of a
# generated day of listening, rendered by rsvg-convert.
chart-picture: build
	bash doc/chart.sh $(BUILD)/velmaris doc

# Remakes the README's map, doc/map.png, the same way (doc/map.sh).
map-picture: build
	bash doc/map.sh $(BUILD)/velmaris doc

# Remakes the README's picture of the page, doc/page.png: the page of a
# generated day and minute of listening, as headless chromium shows it
# (doc/page.sh).
page-picture: build
	@cmake --build $(BUILD) -j $(JOBS) --target velmaris_beacon_audio
	bash doc/page.sh $(BUILD)/velmaris doc

# The Debian package in build-deb/: `make deb` for this machine, `make
# deb-arm64` or `make deb-armhf` cross-built for a Raspberry Pi, its unit
# tests run under qemu-user. tools/build-deb.sh names what a cross build
# needs installed.
deb:
	bash tools/build-deb.sh

deb-%:
	bash tools/build-deb.sh $*

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(LINT_BUILD)
