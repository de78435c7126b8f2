# make demo  the main job: a text object file imported into a legacy set,
#            checked, listed, converted with verification and shown from
#            its container, through the objstore tool.
# make test  installs what is missing, builds, and runs every test twice:
#            in a normal build and in a build with AddressSanitizer and
#            UndefinedBehaviorSanitizer.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DOBJSTORE_WERROR=ON

.PHONY: all deps build demo test test-normal test-sanitize bench fuzz clean

all: build

deps:
	@./scripts/install-deps.sh

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

# The build's own output goes to build/demo-build.log (shown when it fails),
# so that the demo's steps are what the terminal shows.
demo: deps
	@mkdir -p build
	@echo "building the objstore tool (log: build/demo-build.log)"
	@{ cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) && \
	   cmake --build build -j $(JOBS) --target objstore_tool demo; } >build/demo-build.log 2>&1 \
	  || { cat build/demo-build.log; exit 1; }
	@rm -rf build/demo-run && mkdir -p build/demo-run
	@./examples/demo.sh build/tools/objstore/objstore build/demo-run

test-normal: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DOBJSTORE_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build-sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

test: test-normal test-sanitize

# make bench  builds the benchmarks in release mode and prints one table of
#             the library's figures beside SQLite's, LMDB's and LevelDB's,
#             with every ratio and its goal. BENCH_GROWTH=1 runs at ten times
#             the default sizes too (records to 10,000,000, the current store
#             at 1,000,000 objects) and prints the growth of every cost.
#             RECORDS_BENCH_ARGS and STORE_BENCH_ARGS pass options to the two
#             programs (--records=..., --objects=..., --help); the JSON results
#             stay in build-bench/.
BENCH_GROWTH ?=
BENCH_GROWTH_RECORDS := --records=100000,1000000,10000000
bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DOBJSTORE_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS) --target records_bench store_bench
	rm -f build-bench/store-growth.json
	build-bench/bench/records_bench $(if $(BENCH_GROWTH),$(BENCH_GROWTH_RECORDS)) $(RECORDS_BENCH_ARGS) \
	  --benchmark_out=build-bench/records.json --benchmark_out_format=json
	build-bench/bench/store_bench $(STORE_BENCH_ARGS) \
	  --benchmark_out=build-bench/store.json --benchmark_out_format=json
	$(if $(BENCH_GROWTH),build-bench/bench/store_bench --objects=1000000 $(STORE_BENCH_ARGS) \
	  --benchmark_out=build-bench/store-growth.json --benchmark_out_format=json)
	python3 bench/report.py build-bench/records.json build-bench/store.json \
	  $(if $(BENCH_GROWTH),build-bench/store-growth.json)

# make fuzz   builds the libFuzzer targets with clang, and their seed corpora
#             (build-fuzz/fuzz/fuzz_<target>, build-fuzz/fuzz/seeds/<target>/).
fuzz:
	./scripts/install-deps.sh fuzz
	cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DOBJSTORE_FUZZ=ON -DOBJSTORE_BUILD_TESTS=OFF -DOBJSTORE_BUILD_BENCH=OFF -DOBJSTORE_BUILD_TOOLS=OFF $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS)

clean:
	rm -rf build build-sanitize build-bench build-fuzz
