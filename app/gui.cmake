# The desktop program: our platform layer on Qt 6 Widgets, the dialogs on top of it, its tests,
# and what `cmake --install` puts where a Linux desktop finds it.
include(GNUInstallDirs)

# platform/: the layer app/ is written against. Its headers carry no Qt type; the Qt backend lives
# in platform/qt/.
file(GLOB KORVANE_PLATFORM_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/platform/*.cpp ${CMAKE_SOURCE_DIR}/platform/qt/*.cpp)
add_library(korvane_platform STATIC ${KORVANE_PLATFORM_SOURCES})
target_link_libraries(korvane_platform PUBLIC korvane_base PRIVATE Qt6::Widgets)

# app/: application object, main dialog, About box, settings file, resources.
file(GLOB KORVANE_APP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/*.cpp)
list(REMOVE_ITEM KORVANE_APP_SOURCES ${CMAKE_SOURCE_DIR}/app/main.cpp)
add_library(korvane_app STATIC ${KORVANE_APP_SOURCES})
# The program hands its resources to the layer (its application object and dialogs carry them):
# the layer never refers back to app/.
target_link_libraries(korvane_app PUBLIC korvane_platform korvane_core)

add_executable(korvane-gui ${CMAKE_SOURCE_DIR}/app/main.cpp)
target_link_libraries(korvane-gui PRIVATE korvane_app)
set_target_properties(korvane-gui PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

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

install(TARGETS korvane-gui RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/korvane-gui.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 32x32 16x16)
  install(FILES ${KORVANE_ICON_DIR}/${size}/korvane-gui.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
endforeach()
# Desktops without an icon theme look in pixmaps.
install(FILES ${KORVANE_ICON_DIR}/32x32/korvane-gui.png DESTINATION ${CMAKE_INSTALL_DATADIR}/pixmaps)

# A picture of the dialog for the documentation (docs/screenshot.sh runs it under Xvfb).
add_executable(korvane_dialog_screenshot ${CMAKE_SOURCE_DIR}/tests/gui/tools/dialog_screenshot.cpp)
target_link_libraries(korvane_dialog_screenshot PRIVATE korvane_app Qt6::Widgets Qt6::Test)

# The dialog tests: GoogleTest with a QApplication on the offscreen platform.
if(KORVANE_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  enable_testing()
  file(GLOB KORVANE_GUI_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/gui/*.cpp)
  if(KORVANE_GUI_TEST_SOURCES)
    # The layer's test driver on Qt, for the tests written against the layer alone.
    add_executable(korvane_gui_tests ${KORVANE_GUI_TEST_SOURCES} ${CMAKE_SOURCE_DIR}/platform/qt/testing/driver_qt.cpp)
    target_link_libraries(korvane_gui_tests PRIVATE korvane_app Qt6::Widgets Qt6::Test GTest::gtest)
    add_dependencies(korvane_gui_tests korvane-gui)  # run as a program by the tests
    target_compile_definitions(korvane_gui_tests PRIVATE
      KORVANE_FIXTURES_DIR="${KORVANE_FIXTURES_DIR}"
      KORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      KORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(korvane_gui_tests
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endif()
