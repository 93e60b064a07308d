# make package: a Debian package of what `make install` puts under /usr, built
# by CPack. cmake/debian-package.cmake then lays out what Debian policy wants
# beside it (copyright and changelog in the doc folder, compressed man pages).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ifsdrift)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "ifsdrift developers <ifsdrift@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "attractor of three drifting affine maps, full screen")
# The synopsis is the summary; this is the rest of the Description field.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A full-screen animation: the attractor of three affine maps, drawn by the
chaos game on a 640 x 480 screen in eight shades. Fifteen angles that define
the maps drift a little every frame, so the figure never stops changing;
single keys steer it. It is a port of a DOS program, which runs unchanged on
an emulated PC, and draws in a window, full screen, in a terminal or as a
screensaver hack. ifsdrift-render records runs as PNG frames or GIFs.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)  # "games" asks for /usr/games
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# On a Wayland compositor that leaves the window's frame to the client
# (weston, GNOME), SDL draws it with libdecor, which without a plugin draws
# none and says so on standard error.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libdecor-0-plugin-1-cairo | libdecor-0-plugin-1")
set(CPACK_STRIP_FILES ON)

configure_file(${CMAKE_CURRENT_LIST_DIR}/debian-package.cmake.in ${CMAKE_BINARY_DIR}/debian-package.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/debian-package.cmake)
include(CPack)
