# The two commands of the README: `make demo` and `make test`.
PYTHON ?= python3
BUILD  ?= build/dev
JOBS   ?= 2

.PHONY: demo test deps build cpp-test py-test fuzz fuzz-smoke bench clean

deps:
	bash scripts/install-deps

# Sets everything up, installs the module and prints the example's text.
demo: deps
	$(PYTHON) -m pip install -q .
	cd examples && $(PYTHON) -c "import inkra; d = inkra.Document('arabic.pdf'); print(d); [print(repr(p)) for p in d]; print(d.text)"

build: deps
	cmake -S . -B $(BUILD) -DINKRA_TESTS=ON -DINKRA_PYTHON=ON -DPython_EXECUTABLE=$$(command -v $(PYTHON)) >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

cpp-test: build
	cd $(BUILD) && ctest -j$(JOBS) --output-on-failure

py-test: build
	INKRA_BUILD_DIR=$(abspath $(BUILD)) $(PYTHON) -m pytest -q tests/python

# Every test, C++ and Python, and a short run of each fuzz target.
test: cpp-test py-test fuzz-smoke

# libFuzzer targets under AddressSanitizer and UndefinedBehaviorSanitizer,
# built with clang; their seeds come from the tests' fixtures and the shared
# corpus, and every saved finding (tests/data/fuzz/<target>/) is replayed
# first. Run one longer with, say, build/fuzz/fuzz_cmap -max_total_time=3600
# build/fuzz/corpus/cmap build/fuzz/seeds/cmap.
CLANG        ?= $(shell for v in 16 17 18 19; do command -v clang++-$$v >/dev/null && echo $$v && break; done)
FUZZ_BUILD   ?= build/fuzz
FUZZ_SECONDS ?= 25
# The GSUB reader's target joins this list (and fuzz/entries.hpp) once the reader exists.
FUZZ_TARGETS  = document content cmap cff truetype type1
CORPUS       ?= ../shared/corpus
export ASAN_SYMBOLIZER_PATH ?= /usr/lib/llvm-$(CLANG)/bin/llvm-symbolizer

fuzz: deps
	CC=clang-$(CLANG) CXX=clang++-$(CLANG) cmake -S . -B $(FUZZ_BUILD) -DINKRA_FUZZ=ON -DINKRA_PYTHON=OFF \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(FUZZ_BUILD) -j$(JOBS)
	test -d $(FUZZ_BUILD)/seeds || $(PYTHON) scripts/fuzz-seeds $(FUZZ_BUILD)/seeds tests/data $(wildcard $(CORPUS))

fuzz-smoke: fuzz
	@set -e; for t in $(FUZZ_TARGETS); do \
	  found=$$(ls -d tests/data/fuzz/$$t/* 2>/dev/null || true); \
	  if [ -n "$$found" ]; then $(FUZZ_BUILD)/fuzz_$$t $$found 2>$(FUZZ_BUILD)/replay-$$t.log \
	    || { tail -40 $(FUZZ_BUILD)/replay-$$t.log; exit 1; }; fi; \
	  work=$$(mktemp -d); mkdir -p $(FUZZ_BUILD)/seeds/$$t; \
	  $(FUZZ_BUILD)/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=60 -rss_limit_mb=4096 \
	    -artifact_prefix=$$work/ $$work $(FUZZ_BUILD)/seeds/$$t 2>$(FUZZ_BUILD)/smoke-$$t.log \
	    || { tail -60 $(FUZZ_BUILD)/smoke-$$t.log; ls $$work; exit 1; }; \
	  echo "fuzz_$$t: $$(grep -o 'Done [0-9]* runs' $(FUZZ_BUILD)/smoke-$$t.log), no finding"; \
	  rm -rf $$work; \
	done

bench: deps
	cmake -S . -B build/bench -DINKRA_BENCH=ON -DINKRA_PYTHON=OFF >/dev/null
	cmake --build build/bench -j$(JOBS)

clean:
	rm -rf build
