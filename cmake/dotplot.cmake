# lumo-dotplot: SVG and PNG (cairo) dot plots of lumo's reports and PAF files, and the
# checks of the reports with real clients (a browser, Biopython, bedtools).
file(GLOB lumo_dotplot_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/dotplot/*.cpp)
list(FILTER lumo_dotplot_sources EXCLUDE REGEX "/main\\.cpp$")
find_package(PkgConfig REQUIRED)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
add_library(lumo_dotplot_lib STATIC ${lumo_dotplot_sources})
target_include_directories(lumo_dotplot_lib PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(lumo_dotplot_lib PUBLIC lumo_core PRIVATE PkgConfig::CAIRO)

add_executable(lumo-dotplot ${CMAKE_SOURCE_DIR}/tools/dotplot/main.cpp)
target_link_libraries(lumo-dotplot PRIVATE lumo_dotplot_lib)
install(TARGETS lumo-dotplot RUNTIME DESTINATION bin)

if(TARGET test_output)
  # tests/output/dotplot_test.cpp is part of test_output.
  target_link_libraries(test_output PRIVATE lumo_dotplot_lib)
  add_dependencies(test_output lumo-dotplot)
endif()

if(LUMO_TESTS)
  # Clients and the browser are system tools; each test skips (code 77)
  # with a message when its tool is missing.
  set(lumo_python /usr/bin/python3)
  add_test(NAME dotplot_render
           COMMAND ${lumo_python} ${CMAKE_SOURCE_DIR}/tests/output/dotplot_render_test.py
                   $<TARGET_FILE:lumo> $<TARGET_FILE:lumo-dotplot>)
  add_test(NAME report_clients
           COMMAND ${lumo_python} ${CMAKE_SOURCE_DIR}/tests/output/clients_test.py
                   $<TARGET_FILE:lumo>)
  set_tests_properties(dotplot_render report_clients PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
