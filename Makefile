# Velmorra: `make run` sets up, builds and starts the app; `make test` sets up, builds and
# runs every test. Both install what is missing first (scripts/bootstrap).
BUILD_DIR ?= build
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)
APP := $(BUILD_DIR)/Velmorra_artefacts/Release/Standalone/Velmorra

.PHONY: all setup configure build run test test-arm64 package package-test bench panel-cpu snapshots selfcheck plugins fuzz \
	daw-test format clean

all: build

setup:
	@bash scripts/bootstrap

configure: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target Velmorra_Standalone
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "make run: no display found (DISPLAY is not set). Velmorra needs a desktop session;"; \
		echo "the app was built at $(APP)."; \
		exit 1; \
	fi
	@$(APP)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure

# The grain kernel (scalar and NEON renderers) and the grain engine cross-built for arm64, their
# tests run under qemu-user. Installs the cross compiler and qemu first; not part of `make test`.
ARM64_BUILD_DIR ?= build-arm64
test-arm64:
	@bash scripts/bootstrap --arm64
	@cmake -S tests/arm64 -B $(ARM64_BUILD_DIR) -DCMAKE_TOOLCHAIN_FILE=$(abspath tests/arm64/aarch64-toolchain.cmake) >/dev/null
	@cmake --build $(ARM64_BUILD_DIR) -j $(JOBS)
	@cd $(ARM64_BUILD_DIR) && ctest --output-on-failure

# The VST3 and LV2 plug-ins; `cmake --install build` then puts them in ~/.vst3 and ~/.lv2.
plugins: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target Velmorra_VST3 Velmorra_LV2
	@echo "built: $(BUILD_DIR)/Velmorra_artefacts/Release/VST3/Velmorra.vst3 and $(BUILD_DIR)/Velmorra_artefacts/Release/LV2/Velmorra.lv2"

# The Debian package, build/velmorra_<version>_<arch>.deb: the app, both plug-ins and the desktop's
# files, from a Release build of its own (in build-package, beside build so the compiler cache
# serves both) without the tests.
PACKAGE_BUILD_DIR ?= build-package
package: setup
	@cmake -S . -B $(PACKAGE_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DVELMORRA_PACKAGE=ON \
		-DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	@cmake --build $(PACKAGE_BUILD_DIR) -j $(JOBS)
	@mkdir -p $(BUILD_DIR) && rm -f $(BUILD_DIR)/velmorra_*.deb
	@cd $(PACKAGE_BUILD_DIR) && cpack -G DEB -B $(abspath $(BUILD_DIR)) >cpack.log 2>&1 \
		|| { cat cpack.log; exit 1; }
	@rm -rf $(BUILD_DIR)/_CPack_Packages
	@ls $(BUILD_DIR)/velmorra_*.deb

# The package checked by Debian's tools (lintian, desktop-file-validate, appstreamcli), installed
# with apt-get, started, found by hosts, and removed without a trace. Installs on this machine
# (as root, or through sudo) and removes it again; not part of `make test`.
package-test: package
	@bash scripts/bootstrap --package
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target velmorra_state_tool velmorra_make_sample velmorra_plugin_host
	@bash tests/package/package_test.sh $(BUILD_DIR)/velmorra_*.deb $(T)/velmorra_state_tool $(T)/velmorra_make_sample \
		$(T)/velmorra_plugin_host_artefacts/Release/velmorra_plugin_host

# Both plug-ins in a real DAW: headless Ardour 7 sessions (ardour7-lua on its dummy backend)
# reopen edits, take quick program changes, play the sequencer at periods 64, 512 and 4096, and
# render LV2 and VST3 alike. Installs Ardour first; not part of `make test`.
daw-test:
	@bash scripts/bootstrap --daw
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target Velmorra_VST3 Velmorra_LV2 velmorra_state_tool
	@bash tests/daw/daw_test.sh $(BUILD_DIR)/Velmorra_artefacts/Release/VST3/Velmorra.vst3 \
		$(BUILD_DIR)/Velmorra_artefacts/Release/LV2/Velmorra.lv2 $(BUILD_DIR)/tests/velmorra_state_tool

bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target velmorra_bench
	@$(BUILD_DIR)/bench/velmorra_bench

# Every theme and page as pictures, from the real app under Xvfb and a dummy JACK server, with the
# generated test sample on track 1, the demonstration pattern playing and two notes held.
T := $(BUILD_DIR)/tests
snapshots: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target Velmorra_Standalone velmorra_state_tool velmorra_close_window \
		velmorra_window_probe velmorra_window_shot velmorra_snapshot_check velmorra_make_sample
	@bash tests/e2e/app_lifecycle.sh $(APP) $(T)/velmorra_state_tool $(T)/velmorra_close_window \
		$(T)/velmorra_window_probe make-snapshots $(T)/velmorra_window_shot $(abspath $(BUILD_DIR))/snapshots "" "" \
		$(T)/velmorra_snapshot_check $(T)/velmorra_make_sample

# What the app costs with its window open, idle and playing (CPU from /proc, frames per second).
panel-cpu: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target Velmorra_Standalone velmorra_state_tool velmorra_close_window \
		velmorra_window_probe velmorra_make_sample
	@bash tests/e2e/app_lifecycle.sh $(APP) $(T)/velmorra_state_tool $(T)/velmorra_close_window \
		$(T)/velmorra_window_probe panel-cpu "" "" "" "" "" $(T)/velmorra_make_sample

# The scripted self-check inside the real app, under the same set-up; prints its report.
selfcheck: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target Velmorra_Standalone velmorra_state_tool velmorra_close_window \
		velmorra_window_probe velmorra_test_sample
	@bash tests/e2e/app_lifecycle.sh $(APP) $(T)/velmorra_state_tool $(T)/velmorra_close_window \
		$(T)/velmorra_window_probe selfcheck

# Fuzzes every reader of outside text (states, update manifests, preset files, audio files) for
# FUZZ_SECONDS each (default 60) with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer. Crash inputs land in tests/fuzz/crashes; keep each in
# tests/fuzz/regressions/<target>, which `make test` replays.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := state manifest presets audio
FUZZER := build-fuzz/tests/velmorra_fuzzer_artefacts/Release/velmorra_fuzzer
fuzz:
	@bash scripts/bootstrap --fuzz
	@cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DVELMORRA_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target velmorra_fuzzer
	@mkdir -p tests/fuzz/crashes
	@for t in $(FUZZ_TARGETS); do \
		mkdir -p build-fuzz/corpus/$$t; \
		echo "fuzz: $$t for $(FUZZ_SECONDS) s"; \
		VELMORRA_FUZZ_TARGET=$$t $(FUZZER) build-fuzz/corpus/$$t tests/fuzz/corpus/$$t \
			-max_total_time=$(FUZZ_SECONDS) -timeout=10 -artifact_prefix=tests/fuzz/crashes/$$t- \
			-rss_limit_mb=4096 -print_final_stats=1 2>build-fuzz/$$t.log; \
		status=$$?; grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|==[0-9]+==ERROR)' build-fuzz/$$t.log; \
		tail -n 3 build-fuzz/$$t.log | grep -E 'DONE|SUMMARY' ; \
		if [ $$status -ne 0 ]; then echo "fuzz: $$t found a crash (build-fuzz/$$t.log)"; exit 1; fi; \
	done

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD_DIR) $(PACKAGE_BUILD_DIR)
