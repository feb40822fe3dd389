# Fuzzing: `make fuzz FUZZ_SECONDS=N` builds the libFuzzer targets with
# clang++ into build/fuzz and runs each for N seconds (all three at once).
# New inputs go to build/fuzz/corpus/<target>; the checked-in seeds in
# fuzz/corpus/<target> are read only. Crashes land in build/fuzz/artifacts.
# `make test-fuzz` is the short run (45 s per target) meant for `make test`.
FUZZ_SECONDS ?= 300
# Per-input limit: the slowest whole search seen took 14 s under the
# instrumentation; slower machines get room before a unit counts as a hang.
FUZZ_TIMEOUT ?= 120
FUZZ_DIR = $(CURDIR)/build/fuzz
FUZZ_TARGETS = fasta_reader_fuzz command_line_fuzz search_fuzz partial_result_fuzz
FUZZ_MAX_LEN_fasta_reader_fuzz = 8192
FUZZ_MAX_LEN_command_line_fuzz = 512
FUZZ_MAX_LEN_search_fuzz = 2048
FUZZ_MAX_LEN_partial_result_fuzz = 65536

.PHONY: fuzz fuzz-build test-fuzz

fuzz-build:
	cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DLUMO_FUZZ=ON -DLUMO_TESTS=OFF
	cmake --build build/fuzz -j $(JOBS) --target $(FUZZ_TARGETS)

fuzz: fuzz-build
	@mkdir -p $(FUZZ_DIR)/artifacts
	@pids=""; \
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$t; \
	  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 $(FUZZ_DIR)/$$t \
	      $(FUZZ_DIR)/corpus/$$t $(CURDIR)/fuzz/corpus/$$t \
	      -max_total_time=$(FUZZ_SECONDS) -max_len=$(FUZZ_MAX_LEN_$$t) -timeout=$(FUZZ_TIMEOUT) -rss_limit_mb=4096 \
	      -close_fd_mask=3 -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/artifacts/$$t- \
	      > $(FUZZ_DIR)/$$t.log 2>&1 & pids="$$pids $$!"; \
	done; \
	status=0; for p in $$pids; do wait $$p || status=1; done; \
	for t in $(FUZZ_TARGETS); do echo "== $$t"; grep -E '^(stat::number_of_executed_units|stat::new_units_added|Done)|ERROR|SUMMARY|invariant' $(FUZZ_DIR)/$$t.log | head -8; done; \
	if [ $$status -ne 0 ]; then echo "fuzzing found a failure: see build/fuzz/*.log and build/fuzz/artifacts"; fi; \
	exit $$status

test-fuzz:
	$(MAKE) fuzz FUZZ_SECONDS=45
