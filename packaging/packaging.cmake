# What a Linux system needs beside the programs: manual pages, bash completion, the copyright
# file and changelog, and the Debian package that carries them all (`cpack -G DEB`, see build.sh).
# korvane(1) is written at build time from this build's own `korvane --help` and each command's
# `--help`, the completion from the command table those are made from, so both follow the program.
include(GNUInstallDirs)

set(KORVANE_PACKAGE_MAINTAINER "Korvane Project <packaging@korvane.example.org>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")
set(KORVANE_DOC_DIR ${CMAKE_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${KORVANE_DOC_DIR})
find_program(KORVANE_GZIP gzip REQUIRED)
find_program(KORVANE_HELP2MAN help2man)
# Build steps run the programs of this build; a sanitizer build must not stop on their exit.
set(_run_built ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0)
set(_docs)

# gzip -n: no name or time stamp inside, so the same page gives the same bytes.
function(korvane_gzip source)
  add_custom_command(OUTPUT ${source}.gz
    COMMAND ${KORVANE_GZIP} -9 -n -k -f ${source}
    DEPENDS ${source} VERBATIM)
endfunction()

# Dates honour SOURCE_DATE_EPOCH, as help2man does.
string(TIMESTAMP KORVANE_MANPAGE_DATE "%B %Y" UTC)
string(TIMESTAMP KORVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

if(TARGET korvane)
  # Prints the type texts of the source-type table: the package test's view of what the
  # completion must offer.
  add_executable(korvane_list_types ${CMAKE_SOURCE_DIR}/packaging/list_types.cpp)
  target_link_libraries(korvane_list_types PRIVATE korvane_core)

  if(KORVANE_HELP2MAN)
    add_custom_command(OUTPUT ${KORVANE_DOC_DIR}/korvane.1
      COMMAND ${_run_built} sh ${CMAKE_SOURCE_DIR}/packaging/make_manpage.sh $<TARGET_FILE:korvane>
              ${CMAKE_SOURCE_DIR}/packaging/korvane.h2m ${KORVANE_DOC_DIR}/korvane.1
      DEPENDS korvane ${CMAKE_SOURCE_DIR}/packaging/make_manpage.sh ${CMAKE_SOURCE_DIR}/packaging/korvane.h2m
      COMMENT "Writing the manual page korvane(1) from the help texts" VERBATIM)
    korvane_gzip(${KORVANE_DOC_DIR}/korvane.1)
    list(APPEND _docs ${KORVANE_DOC_DIR}/korvane.1.gz)
    install(FILES ${KORVANE_DOC_DIR}/korvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    message(WARNING "help2man not found: the manual page korvane(1) is not made")
  endif()

  # Writes the bash completion from the command table, which also makes the help texts.
  add_executable(korvane_make_completion ${CMAKE_SOURCE_DIR}/packaging/make_completion.cpp)
  target_link_libraries(korvane_make_completion PRIVATE korvane_cli)
  add_custom_command(OUTPUT ${KORVANE_DOC_DIR}/korvane.bash
    COMMAND ${_run_built} $<TARGET_FILE:korvane_make_completion> ${CMAKE_SOURCE_DIR}/packaging/korvane.bash.in
            ${KORVANE_DOC_DIR}/korvane.bash
    DEPENDS korvane_make_completion ${CMAKE_SOURCE_DIR}/packaging/korvane.bash.in
    COMMENT "Writing the bash completion of korvane from the command table and the type table" VERBATIM)
  list(APPEND _docs ${KORVANE_DOC_DIR}/korvane.bash)
  install(FILES ${KORVANE_DOC_DIR}/korvane.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME korvane)
endif()

if(TARGET korvane-gui)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/korvane-gui.1.in ${KORVANE_DOC_DIR}/korvane-gui.1 @ONLY)
  korvane_gzip(${KORVANE_DOC_DIR}/korvane-gui.1)
  list(APPEND _docs ${KORVANE_DOC_DIR}/korvane-gui.1.gz)
  install(FILES ${KORVANE_DOC_DIR}/korvane-gui.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${KORVANE_DOC_DIR}/changelog @ONLY)
korvane_gzip(${KORVANE_DOC_DIR}/changelog)
list(APPEND _docs ${KORVANE_DOC_DIR}/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${KORVANE_DOC_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

add_custom_target(korvane_docs ALL DEPENDS ${_docs})

# ---- the Debian package ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Korvane Project")
set(CPACK_PACKAGE_CONTACT ${KORVANE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert files into .hdb databases for the Helio handheld")
# (No double quotes: CPack turns them into semicolons in the control file.)
set(CPACK_PACKAGE_DESCRIPTION [=[
Korvane packs one file into a .hdb database for the Helio handheld. Text,
games and fonts are carried as bytes; BMP and JPEG pictures become 4-bit
dithered grayscale bitmaps, full size plus a copy reduced to fit 160 x 160.
The payload is cut into 2048-byte pieces, each a zlib stream.

The package holds the desktop dialog korvane-gui and the command line
korvane, which also verifies databases, extracts their payload and renders
what the handheld will show as a PNG picture.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # korvane_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KORVANE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://korvane.example.org")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends from the libraries the programs link (dpkg-shlibdeps)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

# ---- the package test: builds the package from this tree and checks what it holds ----
# Not in a sanitizer build, whose programs are not what gets shipped; build.sh test runs it in
# the plain build.
if(KORVANE_TESTS AND NOT KORVANE_SANITIZE AND TARGET korvane AND TARGET korvane-gui)
  set(_package_test ${CMAKE_SOURCE_DIR}/tests/package/package_test.sh)
  set(_package_dir ${CMAKE_BINARY_DIR}/package-test)
  foreach(check build programs manual-pages completion desktop-entry copyright lintian)
    add_test(NAME Package.${check}
      COMMAND sh ${_package_test} ${check} ${_package_dir} ${CMAKE_BINARY_DIR} ${CMAKE_CPACK_COMMAND}
              $<TARGET_FILE:korvane_list_types>
              ${KORVANE_FIXTURES_DIR})
    set_tests_properties(Package.${check} PROPERTIES LABELS package TIMEOUT 600)
    if(check STREQUAL "build")
      set_tests_properties(Package.${check} PROPERTIES FIXTURES_SETUP korvane_deb)
    else()
      set_tests_properties(Package.${check} PROPERTIES FIXTURES_REQUIRED korvane_deb)
    endif()
  endforeach()
endif()
