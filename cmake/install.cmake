# What `cmake --install` (and `make install`) puts where: the two programs,
# their man pages, a desktop entry with an icon that ifsdrift-render draws, a
# screensaver hack description, and the licence. `make uninstall` removes what the install manifest
# (build/install_manifest.txt, written by every install) lists.
include(GNUInstallDirs)

install(TARGETS ifsdrift ifsdrift-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/ifsdrift.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${PROJECT_SOURCE_DIR}/man/ifsdrift-render.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/data/ifsdrift.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The hack description that a screensaver listing hacks reads.
install(FILES ${PROJECT_SOURCE_DIR}/data/ifsdrift.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)

# The icon: one frame of the program itself, as the renderer writes it.
set(icon_seed 777)
set(icon_frame 114)
math(EXPR icon_skip "${icon_frame} - 1")
set(icon_directory ${CMAKE_BINARY_DIR}/icon-frames)
set(icon_file ${CMAKE_BINARY_DIR}/ifsdrift.png)
add_custom_command(
  OUTPUT ${icon_file}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${icon_directory}
  COMMAND ifsdrift-render --seed ${icon_seed} --frames ${icon_frame} --skip ${icon_skip} --quiet --png ${icon_directory}
  COMMAND ${CMAKE_COMMAND} -E copy ${icon_directory}/frame-000${icon_frame}.png ${icon_file}  # frame numbers have six digits
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${icon_directory}
  DEPENDS ifsdrift-render
  COMMENT "Drawing the icon with ifsdrift-render")
add_custom_target(icon ALL DEPENDS ${icon_file})
install(FILES ${icon_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/pixmaps)

