# The program: the framework layer, start-up and the embedded interface on top of the core.

pkg_check_modules(BROTLI_ENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLI_DEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
# The bridge's HTTP server: Beast over Asio, header-only.
find_package(Boost 1.81 REQUIRED CONFIG COMPONENTS headers)

add_executable(asset_packer tools/asset_packer.cpp)
target_link_libraries(asset_packer PRIVATE PkgConfig::BROTLI_ENC)

set(GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${GENERATED_DIR})

# The interface: built with npm and Vite into ui/dist, which is embedded into the program.
find_program(NPM npm REQUIRED)
# npm, and the tools it starts, run on the node first on PATH: the one the scripts installed into the build tree when
# the machine's is too old for the interface.
set(DORNAVELT_NODE_DIR "" CACHE PATH "Folder of the node that the interface's steps run on (empty: the one on PATH)")
set(NPM_RUN ${NPM})
if(DORNAVELT_NODE_DIR)
  set(NPM_RUN ${CMAKE_COMMAND} -E env --modify PATH=path_list_prepend:${DORNAVELT_NODE_DIR} ${NPM})
endif()
set(UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(UI_DIST ${UI_DIR}/dist)
file(GLOB_RECURSE UI_INPUTS CONFIGURE_DEPENDS
  ${UI_DIR}/src/* ${UI_DIR}/public/* ${UI_DIR}/index.html
  ${UI_DIR}/package.json ${UI_DIR}/package-lock.json ${UI_DIR}/*.config.* ${UI_DIR}/tsconfig.json)
set(UI_STAMP ${GENERATED_DIR}/ui-build.stamp)
add_custom_command(OUTPUT ${UI_STAMP}
  COMMAND ${NPM_RUN} run --silent build
  COMMAND ${CMAKE_COMMAND} -E touch ${UI_STAMP}
  WORKING_DIRECTORY ${UI_DIR}
  DEPENDS ${UI_INPUTS}
  COMMENT "Building the interface"
  VERBATIM)
# Also a target of its own, which builds the interface without waiting for the program's libraries.
add_custom_target(ui_build DEPENDS ${UI_STAMP})
set(UI_DEPENDS ${UI_STAMP})

add_custom_command(OUTPUT ${GENERATED_DIR}/embedded_assets.cpp
  COMMAND asset_packer assets ${GENERATED_DIR}/embedded_assets.cpp ${UI_DIST}
  DEPENDS asset_packer ${UI_DEPENDS}
  COMMENT "Packing the interface files"
  VERBATIM)
add_custom_command(OUTPUT ${GENERATED_DIR}/page_bridge_script.cpp
  COMMAND asset_packer text ${GENERATED_DIR}/page_bridge_script.cpp page_bridge_script
          ${CMAKE_SOURCE_DIR}/src/framework/page_bridge.js
  DEPENDS asset_packer ${CMAKE_SOURCE_DIR}/src/framework/page_bridge.js
  VERBATIM)

# The bundle icons, rendered from the one drawing; the 32-pixel one also becomes the window icon's pixels.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(IMAGEMAGICK_CONVERT convert REQUIRED)
set(ICON_SOURCE ${CMAKE_SOURCE_DIR}/data/icons/dornavelt.svg)
set(ICON_SIZES 32 128 256)
set(BUNDLE_ICONS)
foreach(size ${ICON_SIZES})
  set(icon ${GENERATED_DIR}/icons/${size}x${size}.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GENERATED_DIR}/icons
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${icon} ${ICON_SOURCE}
    DEPENDS ${ICON_SOURCE}
    VERBATIM)
  list(APPEND BUNDLE_ICONS ${icon})
endforeach()
add_custom_target(bundle_icons ALL DEPENDS ${BUNDLE_ICONS})
set(WINDOW_ICON_PIXELS ${GENERATED_DIR}/icons/window-icon.rgba)
add_custom_command(OUTPUT ${WINDOW_ICON_PIXELS}
  COMMAND ${IMAGEMAGICK_CONVERT} ${GENERATED_DIR}/icons/32x32.png -depth 8 rgba:${WINDOW_ICON_PIXELS}
  DEPENDS ${GENERATED_DIR}/icons/32x32.png
  VERBATIM)
add_custom_command(OUTPUT ${GENERATED_DIR}/window_icon_pixels.cpp
  COMMAND asset_packer text ${GENERATED_DIR}/window_icon_pixels.cpp window_icon_pixels ${WINDOW_ICON_PIXELS}
  DEPENDS asset_packer ${WINDOW_ICON_PIXELS}
  VERBATIM)

configure_file(src/lib/app_info.hpp.in ${GENERATED_DIR}/lib/app_info.hpp @ONLY)

# What uses GTK, WebKitGTK or AppIndicator lives in src/framework/desktop: the desktop module, loaded by the program
# only when a window opens. Everything else of the framework is in the program.
file(GLOB DESKTOP_SOURCES CONFIGURE_DEPENDS src/framework/desktop/*.cpp)
file(GLOB APP_SOURCES CONFIGURE_DEPENDS src/framework/*.cpp)
file(GLOB_RECURSE LIB_SOURCES CONFIGURE_DEPENDS src/lib/*.cpp)
list(APPEND APP_SOURCES ${LIB_SOURCES})
add_library(dornavelt_app STATIC ${APP_SOURCES}
  ${GENERATED_DIR}/embedded_assets.cpp ${GENERATED_DIR}/page_bridge_script.cpp ${GENERATED_DIR}/window_icon_pixels.cpp)
target_include_directories(dornavelt_app PUBLIC ${GENERATED_DIR})
# Whole: the program exports all of the core to the desktop module, also what only the module uses.
target_link_libraries(dornavelt_app PUBLIC "$<LINK_LIBRARY:WHOLE_ARCHIVE,dornavelt_core>" ${CMAKE_DL_LIBS}
                                    PRIVATE Boost::headers)
# The embedded files are Brotli-compressed; the bridge and the window share a GLib main loop.
target_link_libraries(dornavelt_app PUBLIC PkgConfig::BROTLI_DEC PkgConfig::GLIB)

# The module's objects, also linked into the framework tests. They include the core's headers but link none of it.
add_library(dornavelt_desktop_objects OBJECT ${DESKTOP_SOURCES})
set_target_properties(dornavelt_desktop_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(dornavelt_desktop_objects PRIVATE src ${GENERATED_DIR})
target_link_libraries(dornavelt_desktop_objects PUBLIC PkgConfig::WEBKIT PkgConfig::APPINDICATOR)
add_library(dornavelt_desktop MODULE)
target_link_libraries(dornavelt_desktop PRIVATE dornavelt_desktop_objects)
set_target_properties(dornavelt_desktop PROPERTIES OUTPUT_NAME dornavelt-desktop PREFIX "")

# The program holds the whole framework and core and exports them, so that the module finds every symbol it uses.
add_executable(dornavelt src/main.cpp)
target_link_libraries(dornavelt PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,dornavelt_app>")
set_target_properties(dornavelt PROPERTIES ENABLE_EXPORTS ON)
# jemalloc gives freed memory back to the system from a thread of its own (its settings are in src/main.cpp). The
# sanitizers bring an allocator of their own.
if(NOT DORNAVELT_SANITIZE)
  pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
  target_link_libraries(dornavelt PRIVATE PkgConfig::JEMALLOC)
endif()
add_dependencies(dornavelt dornavelt_desktop)

file(GLOB APP_TEST_SOURCES CONFIGURE_DEPENDS tests/app/*.cpp)
if(APP_TEST_SOURCES)
  add_executable(app_tests ${APP_TEST_SOURCES})
  target_link_libraries(app_tests PRIVATE dornavelt_app dornavelt_desktop_objects PkgConfig::HTTPLIB GTest::gtest
                                          GTest::gmock GTest::gtest_main)
  target_compile_definitions(app_tests PRIVATE DORNAVELT_TEST_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
  # The shell's tests drive a real application state through the core tests' fixtures.
  target_include_directories(app_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/core)
  gtest_discover_tests(app_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS app)
endif()

# Whole-program tests: the built binary started with a temporary home. The kill tests preload kill_at to stop the
# program at a chosen call.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_library(kill_at MODULE tests/process/kill_at.cpp)
target_link_libraries(kill_at PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(kill_at PROPERTIES PREFIX "")
file(GLOB PROCESS_TESTS CONFIGURE_DEPENDS tests/process/test_*.py)
foreach(script ${PROCESS_TESTS})
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME process.${name} COMMAND Python3::Interpreter ${script} $<TARGET_FILE:dornavelt>)
  set_tests_properties(process.${name} PROPERTIES LABELS process ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;DORNAVELT_FAKE_PEERS=$<TARGET_FILE:fake_peers>;DORNAVELT_KILL_AT_LIBRARY=$<TARGET_FILE:kill_at>")
endforeach()
# The stress run loads the machine on purpose; alone, it neither slows the timed tests nor is slowed by them.
if(TEST process.test_bridge_stress)
  set_tests_properties(process.test_bridge_stress PROPERTIES RUN_SERIAL TRUE)
endif()

# The desktop program, each script on a virtual display with its own session bus; screenshots land in
# test-artifacts.
find_program(XVFB_RUN xvfb-run REQUIRED)
find_program(DBUS_RUN_SESSION dbus-run-session REQUIRED)
file(GLOB DESKTOP_TESTS CONFIGURE_DEPENDS tests/desktop/test_*.py)
foreach(script ${DESKTOP_TESTS})
  get_filename_component(name ${script} NAME_WE)
  string(REGEX REPLACE "^test_" "" name ${name})
  add_test(NAME desktop.${name}
    COMMAND ${XVFB_RUN} --auto-servernum --server-args=-screen\ 0\ 1600x1000x24\ -nolisten\ tcp
            ${DBUS_RUN_SESSION} -- ${Python3_EXECUTABLE} ${script}
            $<TARGET_FILE:dornavelt> ${CMAKE_BINARY_DIR}/test-artifacts)
  set_tests_properties(desktop.${name} PROPERTIES LABELS desktop ENVIRONMENT
    "PYTHONDONTWRITEBYTECODE=1;DORNAVELT_APP_ID=${DORNAVELT_APP_ID};DORNAVELT_WINDOW_ICON_PIXELS=${WINDOW_ICON_PIXELS};DORNAVELT_FAKE_PEERS=$<TARGET_FILE:fake_peers>;DORNAVELT_KILL_AT_LIBRARY=$<TARGET_FILE:kill_at>")
endforeach()

# Which front ends this build made, for scripts/run: written once the program (the bridge) and the window's module are
# built.
file(GENERATE OUTPUT ${GENERATED_DIR}/frontends CONTENT "bridge\ndesktop\n")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/frontends
  COMMAND ${CMAKE_COMMAND} -E copy ${GENERATED_DIR}/frontends ${CMAKE_BINARY_DIR}/frontends
  DEPENDS dornavelt dornavelt_desktop ${GENERATED_DIR}/frontends
  VERBATIM)
add_custom_target(frontends_file ALL DEPENDS ${CMAKE_BINARY_DIR}/frontends)

# The interface's own suites: the type check with the hooks rules of ESLint, Vitest, and the browser flows against the
# built program.
# The page's command wrappers are checked against this list of the core's commands.
add_executable(command_list tools/command_list.cpp)
target_link_libraries(command_list PRIVATE dornavelt_core)
set(COMMAND_LIST ${GENERATED_DIR}/command_list.json)
add_custom_command(OUTPUT ${COMMAND_LIST} COMMAND command_list ${COMMAND_LIST} DEPENDS command_list)
add_custom_target(command_list_json ALL DEPENDS ${COMMAND_LIST})

add_test(NAME ui.typecheck COMMAND ${NPM_RUN} run --silent typecheck WORKING_DIRECTORY ${UI_DIR})
add_test(NAME ui.unit COMMAND ${NPM_RUN} run --silent test:unit WORKING_DIRECTORY ${UI_DIR})
add_test(NAME ui.e2e COMMAND ${NPM_RUN} run --silent test:e2e WORKING_DIRECTORY ${UI_DIR})
set_tests_properties(ui.e2e PROPERTIES ENVIRONMENT "DORNAVELT_BINARY=$<TARGET_FILE:dornavelt>;DORNAVELT_FAKE_PEERS=$<TARGET_FILE:fake_peers>")
set_tests_properties(ui.unit PROPERTIES ENVIRONMENT "DORNAVELT_COMMAND_LIST=${COMMAND_LIST}")
set_tests_properties(ui.typecheck ui.unit ui.e2e PROPERTIES LABELS ui)
# The scripts on a machine whose Node.js is too old for the interface, tried on a copy of the sources.
add_test(NAME scripts.ui_node COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/scripts/test_ui_node.py)
set_tests_properties(scripts.ui_node PROPERTIES LABELS scripts ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")

include(cmake/package.cmake)
