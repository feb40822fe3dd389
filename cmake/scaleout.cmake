# The split-search workflow (workflow/Snakefile) run by Snakemake and its
# merged reports compared with whole runs.
if(LUMO_TESTS)
  # Skips (code 77) with a message when snakemake is missing.
  add_test(NAME snakemake_workflow
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/workflow/snakemake_workflow_test.py
                   $<TARGET_FILE:lumo>)
  set_tests_properties(snakemake_workflow PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
