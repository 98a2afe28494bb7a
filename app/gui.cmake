# The desktop program: our platform layer (platform/, with its backend picked by the file-name rule:
# Qt 6 Widgets on Linux, the Win32 API on Windows), the dialogs of app/ on top of it, its tests, and
# what installs it where the desktop finds it.
include(GNUInstallDirs)

if(WIN32)
  enable_language(RC)
  set(_korvane_desktop_libraries comctl32 comdlg32 gdi32 shell32 user32)
  set(_korvane_desktop_test_libraries)
else()
  find_package(Qt6 COMPONENTS Widgets Test)
  if(NOT Qt6_FOUND)
    message(WARNING "Qt 6 not found: the desktop program is not built")
    return()
  endif()
  set(_korvane_desktop_libraries Qt6::Widgets)
  set(_korvane_desktop_test_libraries Qt6::Widgets Qt6::Test)
endif()

# platform/: the layer app/ is written against. Its shared headers carry no type of a backend.
korvane_sources(KORVANE_PLATFORM_SOURCES ${CMAKE_SOURCE_DIR}/platform/*.cpp ${CMAKE_SOURCE_DIR}/platform/*/*.cpp)
add_library(korvane_platform STATIC ${KORVANE_PLATFORM_SOURCES})
target_link_libraries(korvane_platform PUBLIC korvane_base PRIVATE ${_korvane_desktop_libraries})

# app/: application object, main dialog, About box, settings file, resources. main.cpp is the
# program's entry point, the rest its library, which the tests use too.
korvane_sources(KORVANE_APP_SOURCES ${CMAKE_SOURCE_DIR}/app/*.cpp)
list(REMOVE_ITEM KORVANE_APP_SOURCES ${CMAKE_SOURCE_DIR}/app/main.cpp)
add_library(korvane_app STATIC ${KORVANE_APP_SOURCES})
# The program hands its resources to the layer (its application object and dialogs carry them):
# the layer never refers back to app/.
target_link_libraries(korvane_app PUBLIC korvane_platform korvane_core)

# The layer's test driver (platform/testing.h) on this backend, for the dialog tests and the
# screenshot tool.
korvane_sources(KORVANE_PLATFORM_TESTING_SOURCES ${CMAKE_SOURCE_DIR}/platform/*/testing/*.cpp)

if(WIN32)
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
  # Every program that shows the dialogs carries them, so that they have the same controls
  # (common controls 6) as korvane-gui.exe.
  set(KORVANE_DESKTOP_RESOURCES ${CMAKE_SOURCE_DIR}/app/windows/korvane-gui.rc)
  # A Windows-subsystem program (no console window), linked statically like every program here.
  set(_korvane_gui_kind WIN32)
else()
  set(KORVANE_DESKTOP_RESOURCES)
  set(_korvane_gui_kind)
endif()

# Adds the resources a program that shows the dialogs needs on this system.
function(korvane_desktop_program target)
  if(WIN32)
    target_include_directories(${target} PRIVATE ${KORVANE_WINDOWS_RESOURCE_DIR})
    add_dependencies(${target} korvane_windows_resources)
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

add_executable(korvane-gui ${_korvane_gui_kind} ${CMAKE_SOURCE_DIR}/app/main.cpp ${KORVANE_DESKTOP_RESOURCES})
target_link_libraries(korvane-gui PRIVATE korvane_app)
korvane_desktop_program(korvane-gui)
install(TARGETS korvane-gui RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# A picture of the dialog for the documentation (docs/screenshot.sh, docs/screenshot-windows.sh).
korvane_sources(_korvane_screenshot_sources ${CMAKE_SOURCE_DIR}/tests/gui/tools/dialog_screenshot*.cpp)
add_executable(korvane_dialog_screenshot ${_korvane_screenshot_sources} ${KORVANE_PLATFORM_TESTING_SOURCES})
target_link_libraries(korvane_dialog_screenshot PRIVATE korvane_app ZLIB::ZLIB ${_korvane_desktop_test_libraries})
korvane_desktop_program(korvane_dialog_screenshot)

if(NOT WIN32)
  # Icon 128 as PNG files for the icon theme, written from the program's own icon data.
  add_executable(korvane_export_icons ${CMAKE_SOURCE_DIR}/app/tools/export_icons.cpp)
  target_link_libraries(korvane_export_icons PRIVATE korvane_app)
  set(KORVANE_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
  add_custom_command(
    OUTPUT ${KORVANE_ICON_DIR}/32x32/korvane-gui.png ${KORVANE_ICON_DIR}/16x16/korvane-gui.png
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:korvane_export_icons> ${KORVANE_ICON_DIR}
    DEPENDS korvane_export_icons
    COMMENT "Writing the icon theme pictures")
  add_custom_target(korvane_icons ALL
    DEPENDS ${KORVANE_ICON_DIR}/32x32/korvane-gui.png ${KORVANE_ICON_DIR}/16x16/korvane-gui.png)

  set(KORVANE_PRODUCT_NAME "Korvane GUI Application")
  configure_file(${CMAKE_SOURCE_DIR}/app/korvane-gui.desktop.in ${CMAKE_BINARY_DIR}/korvane-gui.desktop @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/korvane-gui.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 32x32 16x16)
    install(FILES ${KORVANE_ICON_DIR}/${size}/korvane-gui.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
  endforeach()
  # Desktops without an icon theme look in pixmaps.
  install(FILES ${KORVANE_ICON_DIR}/32x32/korvane-gui.png DESTINATION ${CMAKE_INSTALL_DATADIR}/pixmaps)
endif()

# The dialog tests: every file of tests/gui/ that this system takes, on this backend's driver.
if(KORVANE_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  enable_testing()
  korvane_sources(KORVANE_GUI_TEST_SOURCES ${CMAKE_SOURCE_DIR}/tests/gui/*.cpp)
  add_executable(korvane_gui_tests ${KORVANE_GUI_TEST_SOURCES} ${KORVANE_PLATFORM_TESTING_SOURCES} ${KORVANE_DESKTOP_RESOURCES})
  target_link_libraries(korvane_gui_tests PRIVATE korvane_app ${_korvane_desktop_test_libraries} GTest::gtest)
  korvane_desktop_program(korvane_gui_tests)
  add_dependencies(korvane_gui_tests korvane-gui)  # run as a program by the tests
  target_compile_definitions(korvane_gui_tests PRIVATE
    KORVANE_FIXTURES_DIR="${KORVANE_FIXTURES_DIR}"
    KORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # The dialogs need a display: the tests start on the current one or on a virtual one of their own.
    set_property(TARGET korvane_gui_tests PROPERTY CROSSCOMPILING_EMULATOR
      ${CMAKE_SOURCE_DIR}/tests/gui/tools/with-display.sh ${CMAKE_CROSSCOMPILING_EMULATOR})
    # Listing the tests starts the program through the emulator: do it when ctest runs rather
    # than after every link.
    set(_korvane_discovery DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
  else()
    set(_korvane_discovery DISCOVERY_TIMEOUT 60)
  endif()
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # Under Wine every test's windows share one X display, and a window that opens there takes the
    # keyboard focus: the tests of where the focus is (where it starts and where Tab takes it; where
    # it comes back after the system menu) run alone.
    set(_korvane_alone
      "DialogBehaviour.StartsWithSortedTypesNothingChosenAndFocusOnOk:ShellBehaviour.AltSpaceOpensTheSystemMenuWhoseEntriesWork")
    gtest_discover_tests(korvane_gui_tests ${_korvane_discovery} TEST_FILTER "-${_korvane_alone}"
      PROPERTIES TIMEOUT 300 LABELS gui)
    gtest_discover_tests(korvane_gui_tests ${_korvane_discovery} TEST_FILTER "${_korvane_alone}"
      TEST_LIST korvane_gui_tests_alone PROPERTIES TIMEOUT 300 LABELS gui RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(korvane_gui_tests ${_korvane_discovery}
      PROPERTIES TIMEOUT 300 LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()

  # korvane-gui.exe itself, driven by keys through the X server under Wine: alone, so that no other
  # test's window takes the keys.
  find_program(KORVANE_XDOTOOL xdotool)
  if(WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR AND KORVANE_XDOTOOL)
    add_test(NAME KorvaneGuiExe.StartsShowsTheDialogAndConverts
      COMMAND ${CMAKE_SOURCE_DIR}/tests/gui/tools/with-display.sh ${CMAKE_SOURCE_DIR}/tests/gui/tools/program_test.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(KorvaneGuiExe.StartsShowsTheDialogAndConverts PROPERTIES TIMEOUT 300 LABELS gui RUN_SERIAL TRUE)
  endif()
endif()
