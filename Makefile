# The two commands of the README: `make demo` and `make test`.
PYTHON ?= python3
VENV   ?= .venv
PY     := $(VENV)/bin/python
BUILD  ?= build/dev
JOBS   ?= 2

.PHONY: demo test deps venv build cpp-test py-test wheel fuzz fuzz-smoke bench accuracy accuracy-report accuracy-ceilings accuracy-pdfs clean

# Debian packages only; everything Python goes into $(VENV).
deps:
	bash scripts/install-deps

# Never the system's Python (PEP 668): the tests' tools and the wheel's
# build tools live in a virtual environment of the project's own.
$(VENV)/.ready: pyproject.toml
	$(PYTHON) -m venv $(VENV)
	$(PY) -m pip install -q --upgrade pip
	$(PY) -m pip install -q --group dev
	touch $@

venv: deps $(VENV)/.ready

# Sets everything up, installs inkra and extracts the example.
demo: venv
	$(PY) -m pip install -q --no-build-isolation .
	$(VENV)/bin/inkra --verdicts examples/arabic.pdf
	$(VENV)/bin/inkra examples/arabic.pdf

build: venv
	cmake -S . -B $(BUILD) -DINKRA_TESTS=ON -DINKRA_PYTHON=ON -DPython_EXECUTABLE=$(abspath $(PY)) >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

# A wheel that installs and runs where none of the build's -dev packages
# are: auditwheel copies the shared libraries it needs into it, ICU's data
# library cut down to what inkra loads.
ICU_DATA := $(abspath build/icu-data)
wheel: venv
	rm -rf dist/raw && mkdir -p dist && rm -f dist/inkra-*.whl
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PY) -m pip wheel -q --no-deps --no-build-isolation -w dist/raw \
	  -C cmake.define.INKRA_ICU_DATA_DIR=$(ICU_DATA) .
	PATH=$(abspath $(VENV))/bin:$$PATH LD_LIBRARY_PATH=$(ICU_DATA) auditwheel repair -w dist dist/raw/inkra-*.whl
	@ls -l dist/inkra-*.whl

cpp-test: build
	cd $(BUILD) && ctest -j$(JOBS) --output-on-failure

py-test: build wheel
	INKRA_BUILD_DIR=$(abspath $(BUILD)) INKRA_WHEEL=$$(ls $(abspath dist)/inkra-*.whl) \
	  $(PY) -m pytest -q tests/python

# Every test, C++ and Python (the wheel's included), and a short run of
# each fuzz target.
test: cpp-test py-test fuzz-smoke

# libFuzzer targets under AddressSanitizer and UndefinedBehaviorSanitizer,
# built with clang; their seeds come from the tests' fixtures and the shared
# corpus, and every saved finding (tests/data/fuzz/<target>/) is replayed
# first. Run one longer with, say, build/fuzz/fuzz_cmap -max_total_time=3600
# build/fuzz/corpus/cmap build/fuzz/seeds/cmap.
CLANG        ?= $(shell for v in 16 17 18 19; do command -v clang++-$$v >/dev/null && echo $$v && break; done)
FUZZ_BUILD   ?= build/fuzz
FUZZ_SECONDS ?= 25
FUZZ_TARGETS  = document content cmap cff truetype type1 gsub
CORPUS       ?= ../shared/corpus
export ASAN_SYMBOLIZER_PATH ?= /usr/lib/llvm-$(CLANG)/bin/llvm-symbolizer

fuzz: deps
	CC=clang-$(CLANG) CXX=clang++-$(CLANG) cmake -S . -B $(FUZZ_BUILD) -DINKRA_FUZZ=ON -DINKRA_PYTHON=OFF \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(FUZZ_BUILD) -j$(JOBS)
	test -d $(FUZZ_BUILD)/seeds/gsub || $(PYTHON) scripts/fuzz-seeds $(FUZZ_BUILD)/seeds tests/data $(wildcard $(CORPUS)) \
	  $(wildcard /usr/share/fonts/truetype/noto /usr/share/fonts/opentype/fonts-hosny-amiri /usr/share/fonts/truetype/dejavu)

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

# The accuracy harness (bench/accuracy/): scores inkra and pdftotext on the
# committed PDFs and prints the producer x font table. Regenerates nothing.
ACCURACY = INKRA_BUILD_DIR=$(abspath $(BUILD)) $(PY) bench/accuracy/score.py

accuracy: build
	@command -v pdftotext >/dev/null || { export DEBIAN_FRONTEND=noninteractive; apt-get install -y -qq poppler-utils >/dev/null; }
	$(ACCURACY)

# The same, and writes bench/accuracy/REPORT.md and results.json.
accuracy-report: build
	@command -v pdftotext >/dev/null || { export DEBIAN_FRONTEND=noninteractive; apt-get install -y -qq poppler-utils >/dev/null; }
	$(ACCURACY) --report

# Records today's CER of every harness PDF as its ceiling (after an improvement).
accuracy-ceilings: build
	$(ACCURACY) --no-pdftotext --record-ceilings

# Paints the harness PDFs again, installing the producers first.
accuracy-pdfs:
	bash bench/accuracy/producers/install.sh build/accuracy-venv
	build/accuracy-venv/bin/python bench/accuracy/generate.py

clean:
	rm -rf build dist $(VENV)
