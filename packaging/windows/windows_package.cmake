# The Windows installer (korvane-VERSION-win64.msi, made by wixl from korvane.wxs), and its test
# under Wine: installed into a fresh Wine prefix, the installed program started with a picture,
# then uninstalled.
find_program(KORVANE_WIXL wixl REQUIRED)
set(KORVANE_MSI ${CMAKE_BINARY_DIR}/korvane-${PROJECT_VERSION}-win64.msi)
add_custom_command(
  OUTPUT ${KORVANE_MSI}
  COMMAND ${CMAKE_SOURCE_DIR}/packaging/windows/make_msi.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
          ${KORVANE_WINDOWS_RESOURCE_DIR}/korvane-gui.ico ${KORVANE_MSI}
  DEPENDS korvane korvane-gui korvane_windows_resources
          ${CMAKE_SOURCE_DIR}/packaging/windows/korvane.wxs ${CMAKE_SOURCE_DIR}/packaging/windows/make_msi.sh
          ${CMAKE_SOURCE_DIR}/tools/win32/stage.sh ${CMAKE_SOURCE_DIR}/tools/win32/README.txt.in
          ${CMAKE_SOURCE_DIR}/packaging/licenses.sh ${CMAKE_SOURCE_DIR}/LICENSE
  COMMENT "Packing the installer with wixl")
add_custom_target(korvane_msi ALL DEPENDS ${KORVANE_MSI})

# What the zip and the installer are made from holds Korvane's licence and every library's.
if(KORVANE_TESTS)
  add_test(NAME KorvaneStage.HoldsTheLicences
    COMMAND sh -c "$0/tools/win32/stage.sh $1 $1/stage-test 0 && $0/packaging/licenses.sh check windows $1/stage-test/licenses"
            ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(KorvaneStage.HoldsTheLicences PROPERTIES LABELS package)
endif()

if(KORVANE_TESTS AND CMAKE_CROSSCOMPILING_EMULATOR)
  add_executable(korvane_installed_program ${CMAKE_SOURCE_DIR}/tests/gui/tools/installed_program_win32.cpp)
  target_link_libraries(korvane_installed_program PRIVATE korvane_base ole32 uuid)
  target_link_options(korvane_installed_program PRIVATE -municode)
  set_target_properties(korvane_installed_program PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_test(NAME KorvaneMsi.InstallsOpensAPictureAndUninstalls
    COMMAND ${CMAKE_SOURCE_DIR}/tests/gui/tools/with-display.sh ${CMAKE_SOURCE_DIR}/tests/gui/tools/installer_test.sh
            ${CMAKE_BINARY_DIR} ${KORVANE_MSI} ${PROJECT_VERSION} ${KORVANE_FIXTURES_DIR})
  # Alone: the program's dialog is found by its caption.
  set_tests_properties(KorvaneMsi.InstallsOpensAPictureAndUninstalls PROPERTIES TIMEOUT 600 LABELS gui RUN_SERIAL TRUE)
endif()
