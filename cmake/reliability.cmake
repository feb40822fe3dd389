# libFuzzer targets (fuzz/*.cpp), built only with -DLUMO_FUZZ=ON and clang++.
# The stage libraries are then instrumented for coverage and built with the
# address and undefined-behaviour sanitizers; `make fuzz` drives the targets.
option(LUMO_FUZZ "Build the libFuzzer targets (needs clang++)" OFF)

if(LUMO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(WARNING "LUMO_FUZZ needs clang++ (-DCMAKE_CXX_COMPILER=clang++); no fuzz target is built")
  else()
    set(lumo_fuzz_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
    foreach(stage IN LISTS LUMO_STAGES)
      target_compile_options(lumo_${stage} PRIVATE -fsanitize=fuzzer-no-link ${lumo_fuzz_sanitizers})
      target_link_options(lumo_${stage} INTERFACE -fsanitize=address,undefined)
    endforeach()
    set(LUMO_FUZZ_TARGETS fasta_reader_fuzz command_line_fuzz search_fuzz partial_result_fuzz)
    enable_testing()
    foreach(target IN LISTS LUMO_FUZZ_TARGETS)
      add_executable(${target} ${CMAKE_SOURCE_DIR}/fuzz/${target}.cpp)
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer ${lumo_fuzz_sanitizers})
      target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_libraries(${target} PRIVATE lumo_core)
      if(target STREQUAL "fasta_reader_fuzz")
        find_package(ZLIB REQUIRED)  # the harness inflates gzip inputs itself
        target_link_libraries(${target} PRIVATE ZLIB::ZLIB)
      endif()
      # Replays the checked-in corpus once: every saved case stays fixed.
      add_test(NAME ${target}_corpus
               COMMAND ${target} -runs=0 -close_fd_mask=3 ${CMAKE_SOURCE_DIR}/fuzz/corpus/${target})
      set_tests_properties(${target}_corpus PROPERTIES TIMEOUT 600
                           ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
    endforeach()
  endif()
endif()
