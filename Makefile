# Thin wrapper over CMake: `make run` and `make test` do everything on a fresh machine.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
SCORE_DEVICE ?= auto
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ARGS ?=
BENCH_ARGS ?=

CONFIGURE = cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DSCORE_DEVICE=$(SCORE_DEVICE) $(CMAKE_FLAGS)

.PHONY: all setup configure build run test bench bench-fdr clean

all: build

# Missing Debian packages: installed when run as root, else the apt-get line is printed.
setup:
	scripts/install-packages

configure: setup
	$(CONFIGURE)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The console program and what it needs, not the tests and benchmarks.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target score
	$(BUILD_DIR)/score $(ARGS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# Google Benchmark suites; BENCH_ARGS reach the binary, e.g. BENCH_ARGS=--benchmark_filter=Sdp
bench: build
	$(BUILD_DIR)/bench/score_benchmarks $(BENCH_ARGS)

# The real-data search on 1 thread and on all cores, with the machine's scaling
# ceiling measured in the same run; data fetched into the test cache first.
SCORE_DATA_CACHE ?= $(HOME)/.cache/score-test-data
SEARCH_BENCH_ARGS ?= --repeat 5
# The device path (the search kernels; emulated on the host backend) against
# the host path, all cores, same run.
.PHONY: bench-device-search
bench-device-search: build
	python3 tests/data/fetch_real_data.py --cache $(SCORE_DATA_CACHE)
	python3 tests/data/make_synthetic_proteome.py --out $(SCORE_DATA_CACHE)/albumin_and_20000_synthetic.fasta
	python3 bench/device_search_benchmark.py --tool $(BUILD_DIR)/tools/score-search \
	  --spectra $(SCORE_DATA_CACHE)/pymzml-2.6.1/tests/data/BSA1.mzML.gz \
	  --fasta $(SCORE_DATA_CACHE)/albumin_and_20000_synthetic.fasta $(DEVICE_BENCH_ARGS)

.PHONY: bench-search
bench-search: build
	python3 tests/data/fetch_real_data.py --cache $(SCORE_DATA_CACHE)
	python3 tests/data/make_synthetic_proteome.py --out $(SCORE_DATA_CACHE)/albumin_and_20000_synthetic.fasta
	python3 bench/search_benchmark.py --tool $(BUILD_DIR)/tools/score-search \
	  --ceiling $(BUILD_DIR)/bench/score_parallel_ceiling \
	  --spectra $(SCORE_DATA_CACHE)/pymzml-2.6.1/tests/data/BSA1.mzML.gz \
	  --fasta $(SCORE_DATA_CACHE)/albumin_and_20000_synthetic.fasta $(SEARCH_BENCH_ARGS)

# How well the q-values hold: BSA1 against entrapment databases of synthetic
# proteins only (every target false), with the defaults and --fragment-ppm 20;
# BSA1 and the casanovo sample for real; Comet beside it where it can be run.
FDR_BENCH_ARGS ?=
FDR_ENTRAPMENT_SEEDS ?= 1 2 3
FDR_ENTRAPMENT_FASTA = $(foreach seed,$(FDR_ENTRAPMENT_SEEDS),$(SCORE_DATA_CACHE)/synthetic_20000_seed$(seed).fasta)
.PHONY: bench-fdr
bench-fdr: build
	python3 tests/data/fetch_real_data.py --cache $(SCORE_DATA_CACHE)
	python3 tests/data/make_synthetic_proteome.py --out $(SCORE_DATA_CACHE)/albumin_and_20000_synthetic.fasta
	for seed in $(FDR_ENTRAPMENT_SEEDS); do \
	  python3 tests/data/make_synthetic_proteome.py --no-albumin --seed $$seed \
	    --out $(SCORE_DATA_CACHE)/synthetic_20000_seed$$seed.fasta || exit 1; \
	done
	python3 bench/fdr_benchmark.py --tool $(BUILD_DIR)/tools/score-search \
	  --bsa $(SCORE_DATA_CACHE)/pymzml-2.6.1/tests/data/BSA1.mzML.gz \
	  --benchmark-fasta $(SCORE_DATA_CACHE)/albumin_and_20000_synthetic.fasta \
	  --entrapment $(FDR_ENTRAPMENT_FASTA) \
	  --casanovo-mgf $(SCORE_DATA_CACHE)/casanovo-5.2.1/sample_data/sample_preprocessed_spectra.mgf \
	  --casanovo-fasta $(SCORE_DATA_CACHE)/casanovo-5.2.1/sample_data/preprocessed_mouse.fasta $(FDR_BENCH_ARGS)

# score-search as an MPI job on 1, 2 and 4 ranks, both ways of splitting the
# work, ranks x threads = cores, beside the plain program (needs a build with MPI).
MPI_BENCH_ARGS ?= --repeat 5
.PHONY: bench-mpi
bench-mpi: build
	python3 tests/data/fetch_real_data.py --cache $(SCORE_DATA_CACHE)
	python3 tests/data/make_synthetic_proteome.py --out $(SCORE_DATA_CACHE)/albumin_and_20000_synthetic.fasta
	python3 bench/mpi_search_benchmark.py --tool $(BUILD_DIR)/tools/score-search \
	  --spectra $(SCORE_DATA_CACHE)/pymzml-2.6.1/tests/data/BSA1.mzML.gz \
	  --fasta $(SCORE_DATA_CACHE)/albumin_and_20000_synthetic.fasta $(MPI_BENCH_ARGS)

# A TMT-labelled Q Exactive run against human Swiss-Prot and its own decoys,
# Comet beside it, and both set against the identifications shipped with the data.
TMT_BENCH_ARGS ?=
.PHONY: bench-tmt
bench-tmt: build
	python3 tests/data/fetch_real_data.py --cache $(SCORE_DATA_CACHE)
	python3 bench/tmt_benchmark.py --tool $(BUILD_DIR)/tools/score-search \
	  --spectra $(SCORE_DATA_CACHE)/msstitch-3.20/tests/base_fixtures/few_spectra.mzML \
	  --fasta $(SCORE_DATA_CACHE)/mokapot-0.10.0/data/human_sp_td.fasta \
	  --shipped-dir $(SCORE_DATA_CACHE)/msstitch-3.20/tests/fixtures $(TMT_BENCH_ARGS)

# Cost against the database (albumin + 20,000 to 200,000 synthetic proteins)
# and against the spectra (BSA1 once, 10 and 50 times), with a plot.
SCALING_BENCH_ARGS ?= --repeat 3 --plot docs/search_scaling.png
.PHONY: bench-scaling
bench-scaling: build
	python3 tests/data/fetch_real_data.py --cache $(SCORE_DATA_CACHE)
	bench/scaling_benchmark.py --tool $(BUILD_DIR)/tools/score-search \
	  --spectra $(SCORE_DATA_CACHE)/pymzml-2.6.1/tests/data/BSA1.mzML.gz --cache $(SCORE_DATA_CACHE) \
	  $(SCALING_BENCH_ARGS)

# An open search (-500 to +500 Da) of every 10th MS2 spectrum of BSA1 beside
# Sage 0.4.6 (a venv in the data cache) and Comet, interleaved, all cores;
# --narrow adds the same engines at 20 ppm, --variant NAME='ARGS' more settings of ours.
OPEN_BENCH_ARGS ?= --repeat 3
.PHONY: bench-open
bench-open: build
	python3 tests/data/fetch_real_data.py --cache $(SCORE_DATA_CACHE)
	python3 tests/data/make_synthetic_proteome.py --out $(SCORE_DATA_CACHE)/albumin_and_20000_synthetic.fasta
	python3 bench/open_benchmark.py --tool $(BUILD_DIR)/tools/score-search \
	  --spectra $(SCORE_DATA_CACHE)/pymzml-2.6.1/tests/data/BSA1.mzML.gz \
	  --fasta $(SCORE_DATA_CACHE)/albumin_and_20000_synthetic.fasta --cache $(SCORE_DATA_CACHE) $(OPEN_BENCH_ARGS)

# A large database: every BSA1 MS2 spectrum at 20 ppm against albumin and
# 200,000 synthetic proteins beside Comet, at the default memory limit (the
# index in chunks) and with the index whole, interleaved, all cores.
LARGE_BENCH_ARGS ?= --repeat 3
.PHONY: bench-large
bench-large: build
	python3 tests/data/fetch_real_data.py --cache $(SCORE_DATA_CACHE)
	python3 tests/data/make_synthetic_proteome.py --proteins 200000 \
	  --out $(SCORE_DATA_CACHE)/albumin_and_200000_synthetic.fasta
	python3 bench/open_benchmark.py --tool $(BUILD_DIR)/tools/score-search \
	  --spectra $(SCORE_DATA_CACHE)/pymzml-2.6.1/tests/data/BSA1.mzML.gz --every 1 --windows narrow --no-sage \
	  --variant "score-search=" --variant "index whole=--memory-limit 64GiB" \
	  --fasta $(SCORE_DATA_CACHE)/albumin_and_200000_synthetic.fasta --cache $(SCORE_DATA_CACHE) $(LARGE_BENCH_ARGS)

# How often the fragment-ion index's filter drops the match the whole window
# ranks first: BSA1 and the casanovo sample, 20 ppm and -500 to +500 Da.
PREFILTER_BENCH_ARGS ?= --prefilters 100,300,1000,3000
.PHONY: bench-prefilter
bench-prefilter: build
	python3 tests/data/fetch_real_data.py --cache $(SCORE_DATA_CACHE)
	python3 tests/data/make_synthetic_proteome.py --out $(SCORE_DATA_CACHE)/albumin_and_20000_synthetic.fasta
	python3 bench/prefilter_benchmark.py --tool $(BUILD_DIR)/tools/score-search \
	  --bsa $(SCORE_DATA_CACHE)/pymzml-2.6.1/tests/data/BSA1.mzML.gz \
	  --benchmark-fasta $(SCORE_DATA_CACHE)/albumin_and_20000_synthetic.fasta \
	  --casanovo-mgf $(SCORE_DATA_CACHE)/casanovo-5.2.1/sample_data/sample_preprocessed_spectra.mgf \
	  --casanovo-fasta $(SCORE_DATA_CACHE)/casanovo-5.2.1/sample_data/preprocessed_mouse.fasta $(PREFILTER_BENCH_ARGS)

# Reading hostile markup: a 16 MB attribute (refused at the reader's limit on
# one piece of markup) and one just under it, beside 16 MB of ordinary spectra.
READING_BENCH_ARGS ?= --repeat 7
.PHONY: bench-reading
bench-reading: build
	python3 bench/linear_reading_benchmark.py --tool $(BUILD_DIR)/tools/score-search $(READING_BENCH_ARGS)

clean:
	rm -rf $(BUILD_DIR)

# libFuzzer targets under AddressSanitizer and UndefinedBehaviorSanitizer (clang),
# each run FUZZ_SECONDS (default 60) on a copy of its seed corpus in fuzz/corpus/.
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz:
	FUZZ_BUILD_DIR=$(FUZZ_BUILD_DIR) FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) bash fuzz/run.sh
