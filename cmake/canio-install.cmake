# Install rules, the CMake package, the pkg-config file and the release
# archives (cpack): the usual layout under the prefix.
include(CMakePackageConfigHelpers)

set(canio_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/canio)
# The documents lie alike on both systems: README, licence and the HTML
# reference in share/doc/canio, the man pages (tools/, docs/) in share/man.
set(canio_doc_dir ${CMAKE_INSTALL_DOCDIR})

install(TARGETS canio EXPORT canio-targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/canio.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${canio_doc_dir})
# The header's HTML reference, when the build is given the one scripts/docs
# made (scripts/package does).
set(CANIO_DOCS_HTML "" CACHE PATH "HTML reference of canio.h (scripts/docs) to install under share/doc/canio")
if(CANIO_DOCS_HTML)
  install(DIRECTORY ${CANIO_DOCS_HTML}/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/canio/html)
endif()

install(EXPORT canio-targets NAMESPACE canio:: DESTINATION ${canio_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/canio-config.cmake.in
  ${PROJECT_BINARY_DIR}/canio-config.cmake INSTALL_DESTINATION ${canio_cmake_dir})
# Before 1.0 a minor release may change the interface.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(canio_compatibility SameMinorVersion)
else()
  set(canio_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/canio-config-version.cmake
  COMPATIBILITY ${canio_compatibility})
install(FILES ${PROJECT_BINARY_DIR}/canio-config.cmake ${PROJECT_BINARY_DIR}/canio-config-version.cmake
  DESTINATION ${canio_cmake_dir})

if(NOT WIN32)
  set(canio_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(canio_pc_to_prefix "")
    set(canio_pc_libdir ${CMAKE_INSTALL_FULL_LIBDIR})
    set(canio_pc_includedir ${CMAKE_INSTALL_FULL_INCLUDEDIR})
  else()
    file(RELATIVE_PATH canio_pc_to_prefix /prefix/${canio_pc_dir} /prefix)
    string(REGEX REPLACE "/$" "" canio_pc_to_prefix "${canio_pc_to_prefix}")
    set(canio_pc_libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
    set(canio_pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/canio.pc.in ${PROJECT_BINARY_DIR}/canio.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/canio.pc DESTINATION ${canio_pc_dir})
endif()

# Release archives, made by scripts/package: canio-<version>-win64.zip and
# canio-<version>-linux-<processor>.tar.gz, each with one top directory.
set(CPACK_PACKAGE_NAME canio)
set(CPACK_PACKAGE_VENDOR "the canio developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME canio-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER "linux-${CMAKE_SYSTEM_PROCESSOR}" canio_system)
  set(CPACK_PACKAGE_FILE_NAME canio-${PROJECT_VERSION}-${canio_system})
endif()
include(CPack)
