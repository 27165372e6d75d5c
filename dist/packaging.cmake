# The Debian package: "cpack -G DEB" in the build folder packs what
# "cmake --install" installs, under /usr, stripped. Library dependencies come
# from dpkg-shlibdeps; the triggers file has the desktop entry, MIME and icon
# caches refreshed when the package comes or goes. dist/check_deb.sh checks
# it, lintian included.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pellix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${PELLIX_MAKER_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop companion for multi-channel environmental recorders")
set(CPACK_PACKAGE_DESCRIPTION
    "PELLIX finds a battery-powered environmental recorder (up to eight channels
of temperature, humidity and some forty other sensor kinds) on a serial port,
configures it, downloads its recorded history, shows it as a curve chart and
a data list, prints and exports it, and watches live readings. Chinese user
interface.

The package holds the desktop program pellix, the command-line tool
pellix-cli and pellix-instrument-sim, a simulated recorder on a
pseudo-terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PELLIX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PELLIX_WEB_ADDRESS}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Chinese buttons in the toolkit's own dialogs and a font for the Chinese
# texts; a desktop usually has both.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-wqy-zenhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
