# No lumo library holds writable process-wide data beyond a short allowed
# list (tests/base/writable_data_test.sh): nm lists the data of each library.
if(LUMO_TESTS)
  find_program(LUMO_NM NAMES nm HINTS ${CMAKE_NM} REQUIRED)
  set(lumo_libraries)
  foreach(stage IN LISTS LUMO_STAGES)
    list(APPEND lumo_libraries $<TARGET_FILE:lumo_${stage}>)
  endforeach()
  if(TARGET lumo_dotplot_lib)
    list(APPEND lumo_libraries $<TARGET_FILE:lumo_dotplot_lib>)
  endif()
  add_test(NAME writable_process_wide_data
           COMMAND /bin/bash ${CMAKE_SOURCE_DIR}/tests/base/writable_data_test.sh ${LUMO_NM} ${lumo_libraries})
endif()
