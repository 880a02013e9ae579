# Installation, the CMake package configuration and the Debian package.
#
#   cmake --install build [--prefix DIR]      the tool, its manual page and completion, the
#                                             library iso9660core (every wing's objects) with
#                                             its headers under include/ISO9660/ and the CMake
#                                             package (find_package(ISO9660 CONFIG))
#   (cd build && cpack -G DEB)                iso9660_VERSION_ARCH.deb with all of it under /usr
#
# Paths follow GNUInstallDirs. Debian wants compressed manual pages and changelogs, and every
# other system's man reads them too, so both are installed gzipped (without a time stamp in the
# gzip header, so that two builds make the same bytes).
include(CMakePackageConfigHelpers)

install(TARGETS ISO9660 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS iso9660core EXPORT ISO9660Targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${ISO9660_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ISO9660)

set(ISO9660_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ISO9660)
install(EXPORT ISO9660Targets NAMESPACE ISO9660:: DESTINATION ${ISO9660_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ISO9660Config.cmake.in
  ${PROJECT_BINARY_DIR}/ISO9660Config.cmake INSTALL_DESTINATION ${ISO9660_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ISO9660ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ISO9660Config.cmake
  ${PROJECT_BINARY_DIR}/ISO9660ConfigVersion.cmake DESTINATION ${ISO9660_CMAKE_DIR})

# Compressed copies of the manual page and the changelog, made as part of every build.
set(ISO9660_MAN_PAGE ${PROJECT_SOURCE_DIR}/doc/ISO9660.1)
foreach(pair "${ISO9660_MAN_PAGE}|ISO9660.1.gz"
    "${CMAKE_CURRENT_LIST_DIR}/changelog|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 name)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${name}
    COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh ${source} ${PROJECT_BINARY_DIR}/${name}
    DEPENDS ${source} VERBATIM)
  list(APPEND ISO9660_COMPRESSED ${PROJECT_BINARY_DIR}/${name})
endforeach()
add_custom_target(iso9660_docs ALL DEPENDS ${ISO9660_COMPRESSED})

install(FILES ${PROJECT_BINARY_DIR}/ISO9660.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/ISO9660.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ISO9660)
# The package's name is lower case; its documentation directory goes by it, as Debian wants.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/iso9660)

set(ISO9660_MAINTAINER "ISO9660 developers <iso9660@example.org>" CACHE STRING
  "The Debian package's Maintainer field")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME iso9660)
set(CPACK_PACKAGE_VENDOR "ISO9660 developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read-only access to ISO 9660 CD-ROM images")
# The extended description: CPack starts each line with the space Debian wants.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A console tool that opens a CD-ROM image recorded in the ISO 9660 format"
  "and gives read-only access to the file system inside it: it lists a"
  "directory, prints a file, copies a file to the host, and describes the"
  "volume (identifiers, dates, name sources and the El Torito boot catalog)."
  "."
  "Also ships the static library iso9660core with its headers and a CMake"
  "package configuration for find_package(ISO9660).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ISO9660_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
