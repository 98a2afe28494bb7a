# The desktop program on Windows: our platform layer on the Win32 API (platform/win32/), the same
# dialogs from app/ on top of it, the executable's resources, and the dialog tests, which run
# under Wine when cross-built.
enable_language(RC)

# platform/: the backend-independent files and the Win32 backend. system.cpp is the POSIX form of
# what win32/system_win32.cpp does.
file(GLOB KORVANE_PLATFORM_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/platform/*.cpp ${CMAKE_SOURCE_DIR}/platform/win32/*.cpp)
list(REMOVE_ITEM KORVANE_PLATFORM_SOURCES ${CMAKE_SOURCE_DIR}/platform/system.cpp)
add_library(korvane_platform STATIC ${KORVANE_PLATFORM_SOURCES})
target_link_libraries(korvane_platform PUBLIC korvane_base comctl32 comdlg32 gdi32 shell32 user32)

# app/: application object, main dialog, About box, settings file, resources.
file(GLOB KORVANE_APP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/*.cpp)
list(REMOVE_ITEM KORVANE_APP_SOURCES ${CMAKE_SOURCE_DIR}/app/main.cpp)
add_library(korvane_app STATIC ${KORVANE_APP_SOURCES})
# The program hands its resources to the layer (its application object and dialogs carry them):
# the layer never refers back to app/.
target_link_libraries(korvane_app PUBLIC korvane_platform korvane_core)

# The executable's resources. Icon 128 and the version record are written from app/'s own records
# by a small tool built for and run on the build machine.
find_program(KORVANE_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
set(KORVANE_WINDOWS_RESOURCE_DIR ${CMAKE_BINARY_DIR}/windows-resources)
set(_korvane_writer ${KORVANE_WINDOWS_RESOURCE_DIR}/korvane_windows_resources)
set(_korvane_writer_sources
  ${CMAKE_SOURCE_DIR}/app/tools/windows_resources.cpp ${CMAKE_SOURCE_DIR}/app/resources.cpp
  ${CMAKE_SOURCE_DIR}/convert/source_types.cpp ${CMAKE_SOURCE_DIR}/platform/icon.cpp)
file(GLOB _korvane_icon_pictures ${CMAKE_SOURCE_DIR}/app/icons/*.xpm)
add_custom_command(
  OUTPUT ${_korvane_writer}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVANE_WINDOWS_RESOURCE_DIR}
  COMMAND ${KORVANE_HOST_CXX} -std=c++20 -O1 -I${CMAKE_SOURCE_DIR} -I${CMAKE_BINARY_DIR}/generated ${_korvane_writer_sources} -o ${_korvane_writer}
  DEPENDS ${_korvane_writer_sources} ${_korvane_icon_pictures} ${CMAKE_SOURCE_DIR}/app/resources.h
          ${CMAKE_BINARY_DIR}/generated/base/version.h
  COMMENT "Building the resource writer for the build machine")
add_custom_command(
  OUTPUT ${KORVANE_WINDOWS_RESOURCE_DIR}/korvane-gui.ico ${KORVANE_WINDOWS_RESOURCE_DIR}/korvane-gui-records.rc
  COMMAND ${_korvane_writer} ${KORVANE_WINDOWS_RESOURCE_DIR}
  DEPENDS ${_korvane_writer}
  COMMENT "Writing icon 128 and the version record")
configure_file(${CMAKE_SOURCE_DIR}/app/windows/korvane-gui.manifest.in
               ${KORVANE_WINDOWS_RESOURCE_DIR}/korvane-gui.manifest @ONLY)
add_custom_target(korvane_windows_resources
  DEPENDS ${KORVANE_WINDOWS_RESOURCE_DIR}/korvane-gui.ico ${KORVANE_WINDOWS_RESOURCE_DIR}/korvane-gui-records.rc)
set_source_files_properties(${CMAKE_SOURCE_DIR}/app/windows/korvane-gui.rc PROPERTIES OBJECT_DEPENDS
  "${KORVANE_WINDOWS_RESOURCE_DIR}/korvane-gui.ico;${KORVANE_WINDOWS_RESOURCE_DIR}/korvane-gui-records.rc;${KORVANE_WINDOWS_RESOURCE_DIR}/korvane-gui.manifest")

# A Windows-subsystem program (no console window), linked statically like every program here.
add_executable(korvane-gui WIN32 ${CMAKE_SOURCE_DIR}/app/main.cpp ${CMAKE_SOURCE_DIR}/app/windows/korvane-gui.rc)
target_include_directories(korvane-gui PRIVATE ${KORVANE_WINDOWS_RESOURCE_DIR})
target_link_libraries(korvane-gui PRIVATE korvane_app)
add_dependencies(korvane-gui korvane_windows_resources)
set_target_properties(korvane-gui PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
install(TARGETS korvane-gui RUNTIME DESTINATION bin)

# A picture of the dialog for the documentation (docs/screenshot-windows.sh runs it under Wine).
add_executable(korvane_dialog_screenshot
  ${CMAKE_SOURCE_DIR}/tests/gui/tools/dialog_screenshot_win32.cpp ${CMAKE_SOURCE_DIR}/platform/win32/testing/driver_win32.cpp)
target_link_libraries(korvane_dialog_screenshot PRIVATE korvane_app ZLIB::ZLIB)
set_target_properties(korvane_dialog_screenshot PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The dialog behaviour tests that are written against the layer alone, on this backend's driver,
# and the backend's own.
if(KORVANE_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  enable_testing()
  # With the program's resources, so that the dialogs have the same controls (common controls 6).
  add_executable(korvane_gui_tests
    ${CMAKE_SOURCE_DIR}/tests/gui/dialog_behaviour_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/gui/start_file_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/gui/busy_cursor_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/gui/win32/win32_backend_test.cpp
    ${CMAKE_SOURCE_DIR}/platform/win32/testing/driver_win32.cpp
    ${CMAKE_SOURCE_DIR}/app/windows/korvane-gui.rc)
  target_include_directories(korvane_gui_tests PRIVATE ${KORVANE_WINDOWS_RESOURCE_DIR})
  target_link_libraries(korvane_gui_tests PRIVATE korvane_app GTest::gtest GTest::gtest_main)
  target_compile_definitions(korvane_gui_tests PRIVATE KORVANE_FIXTURES_DIR="${KORVANE_FIXTURES_DIR}")
  add_dependencies(korvane_gui_tests korvane_windows_resources)
  # The dialogs need a display: the tests start on the current one or on a virtual one of their own.
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set_property(TARGET korvane_gui_tests PROPERTY CROSSCOMPILING_EMULATOR
      ${CMAKE_SOURCE_DIR}/tests/gui/tools/with-display.sh ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  # The program itself, driven by keys through the X server: alone, so that no other test's window
  # takes the keys.
  find_program(KORVANE_XDOTOOL xdotool)
  if(CMAKE_CROSSCOMPILING_EMULATOR AND KORVANE_XDOTOOL)
    add_test(NAME KorvaneGuiExe.StartsShowsTheDialogAndConverts
      COMMAND ${CMAKE_SOURCE_DIR}/tests/gui/tools/with-display.sh ${CMAKE_SOURCE_DIR}/tests/gui/tools/program_test.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(KorvaneGuiExe.StartsShowsTheDialogAndConverts PROPERTIES TIMEOUT 300 LABELS gui RUN_SERIAL TRUE)
  endif()
  # Listing the tests starts the program (through Wine when cross-built): do it when ctest runs
  # rather than after every link.
  gtest_discover_tests(korvane_gui_tests
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300 LABELS gui)
endif()
