# Installation (`cmake --install build --prefix PREFIX`) and the Debian package (`cpack` in the build folder): the
# program, its desktop entry, its AppStream metadata and its icons in the icon theme.

include(GNUInstallDirs)

set(METAINFO ${GENERATED_DIR}/${DORNAVELT_APP_ID}.metainfo.xml)
configure_file(${CMAKE_SOURCE_DIR}/data/app.metainfo.xml.in ${METAINFO} @ONLY)

install(TARGETS dornavelt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The desktop module, where the program looks for it (desktop_module.hpp): lib/dornavelt beside the program's folder.
install(TARGETS dornavelt_desktop LIBRARY DESTINATION lib/dornavelt)
foreach(size ${ICON_SIZES})
  install(FILES ${GENERATED_DIR}/icons/${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${DORNAVELT_APP_ID}.png)
endforeach()
install(FILES ${ICON_SOURCE} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${DORNAVELT_APP_ID}.svg)
install(FILES ${METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The entry starts the program by its installed path, which only the install step knows (--prefix).
install(CODE "
  set(DORNAVELT_ENTRY_TEMPLATE [[${CMAKE_SOURCE_DIR}/data/app.desktop.in]])
  set(DORNAVELT_ENTRY_STAGING [[${GENERATED_DIR}/install]])
  set(DORNAVELT_BINDIR [[${CMAKE_INSTALL_BINDIR}]])
  set(DORNAVELT_DATADIR [[${CMAKE_INSTALL_DATADIR}]])
  set(DORNAVELT_PRODUCT_NAME [[${DORNAVELT_PRODUCT_NAME}]])
  set(DORNAVELT_APP_ID [[${DORNAVELT_APP_ID}]])
  set(PROJECT_DESCRIPTION [[${PROJECT_DESCRIPTION}]])
  include([[${CMAKE_SOURCE_DIR}/cmake/install_desktop_entry.cmake]])
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dornavelt)
set(CPACK_PACKAGE_VENDOR "${DORNAVELT_PRODUCT_NAME}")
set(CPACK_PACKAGE_CONTACT "${DORNAVELT_PRODUCT_NAME} developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "${DORNAVELT_PRODUCT_NAME} keeps a local library of skills for AI coding agents, \
imports them into a private Vault, groups them into loadouts and deploys them into each agent's skill folder.")
# Installed with DESTDIR into the staging folder, so that the desktop entry's Exec names /usr/bin, not the staging.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The libraries' packages come from dpkg-shlibdeps; the two programs Dornavelt runs are added to them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "zenity, xdg-utils")
# Loadout icons are emoji: without a colour emoji font they show as empty boxes. Without a CJK font the web view
# draws no Chinese text at all, so the Chinese interface would show only its icons.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji, fonts-noto-cjk")
include(CPack)

# The install and the package, each into a temporary folder: nothing lands on the machine itself.
foreach(name install package)
  add_test(NAME package.${name}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/package/test_${name}.py
            ${CMAKE_BINARY_DIR} ${DORNAVELT_APP_ID} ${PROJECT_VERSION})
  set_tests_properties(package.${name} PROPERTIES LABELS package RESOURCE_LOCK install_manifest
                       ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;CMAKE_COMMAND=${CMAKE_COMMAND};CPACK_COMMAND=${CMAKE_CPACK_COMMAND}")
endforeach()
