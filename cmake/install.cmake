# What `cmake --install` (and `make install`) puts where: the two programs,
# their man pages, a desktop entry and AppStream metadata, icons in the hicolor
# theme (cmake/icons.cmake), a screensaver hack description, and the licence.
# `make uninstall` (scripts/install-tree) removes what the install manifest lists.
include(GNUInstallDirs)

# The date of this version: the man pages' date and the AppStream release.
set(IFSDRIFT_RELEASE_DATE 2026-12-23)
set(IFSDRIFT_APP_ID io.github.ifsdrift.ifsdrift)
# The window's class and app id, which a shell matches to the desktop entry.
target_compile_definitions(ifsdrift_desktop PRIVATE IFSDRIFT_APP_ID="${IFSDRIFT_APP_ID}")

install(TARGETS ifsdrift ifsdrift-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The man pages carry the version and date in their footers.
foreach(page ifsdrift.6 ifsdrift-render.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page} ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  string(REGEX REPLACE ".*\\." "" section ${page})
  install(FILES ${CMAKE_BINARY_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

configure_file(${PROJECT_SOURCE_DIR}/data/${IFSDRIFT_APP_ID}.metainfo.xml
               ${CMAKE_BINARY_DIR}/data/${IFSDRIFT_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/data/${IFSDRIFT_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/data/${IFSDRIFT_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
foreach(size ${icon_sizes})
  install(FILES ${icon_directory}/hicolor/${size}x${size}/apps/ifsdrift.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# xscreensaver reads hack descriptions from /usr/share/xscreensaver/config
# only, whatever the prefix. Empty (the default) chooses at install time: that
# folder for the prefixes /usr and /usr/local, PREFIX/share/xscreensaver/config
# for any other (a private or trial install does not write into /usr).
# A relative folder is taken under the prefix. DESTDIR stages it either way.
set(IFSDRIFT_XSCREENSAVER_CONFIG_DIR "" CACHE STRING
    "Where the screensaver hack description goes (empty: /usr/share/xscreensaver/config for the prefixes /usr and /usr/local, PREFIX/share/xscreensaver/config otherwise)")
install(CODE "
  set(config_dir [[${IFSDRIFT_XSCREENSAVER_CONFIG_DIR}]])
  if(config_dir STREQUAL \"\")
    if(CMAKE_INSTALL_PREFIX MATCHES \"^/usr(/local)?/?$\")
      set(config_dir /usr/share/xscreensaver/config)
    else()
      set(config_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/xscreensaver/config\")
    endif()
  elseif(NOT IS_ABSOLUTE \"\${config_dir}\")
    set(config_dir \"\${CMAKE_INSTALL_PREFIX}/\${config_dir}\")
  endif()
  file(INSTALL DESTINATION \"\${config_dir}\" TYPE FILE FILES [[${PROJECT_SOURCE_DIR}/data/ifsdrift.xml]])
")

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
