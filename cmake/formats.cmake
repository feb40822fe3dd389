# The reports read by other tools (PAF, MAF, SAM, the BLAST+ table) checked
# through the clients themselves: Biopython, samtools and maf-convert.
if(LUMO_TESTS)
  # Skips (code 77) with a message when a client is missing.
  add_test(NAME exchange_clients
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/output/exchange_clients_test.py
                   $<TARGET_FILE:lumo>)
  set_tests_properties(exchange_clients PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
