# Ecosystem: gzip-compressed input (zlib, linked to the reader), the man page
# and its installation, and the installation test.
include(GNUInstallDirs)

find_package(ZLIB REQUIRED)
target_link_libraries(lumo_sequence PUBLIC ZLIB::ZLIB)

install(FILES ${CMAKE_SOURCE_DIR}/doc/lumo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(TARGET test_driver)
  # The install test runs `cmake --install` on this build tree into a
  # temporary prefix, so every installed program must be built first.
  target_compile_definitions(test_driver PRIVATE
    LUMO_CMAKE_COMMAND="${CMAKE_COMMAND}"
    LUMO_BUILD_DIR="${CMAKE_BINARY_DIR}"
    LUMO_INSTALL_MANDIR="${CMAKE_INSTALL_MANDIR}")
  if(TARGET lumo-dotplot)
    add_dependencies(test_driver lumo-dotplot)
  endif()
endif()
