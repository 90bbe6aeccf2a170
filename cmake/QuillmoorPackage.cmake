# The Debian package (cpack -G DEB, or scripts/package): everything under
# /usr, the dependencies computed from the built binaries by dpkg-shlibdeps.
include(GNUInstallDirs)

# The package's documents: the copyright file and the changelog (gzipped,
# without name or time so the same release gives the same bytes).
execute_process(COMMAND date -u -R -d "${QM_RELEASE_DATE} 12:00" OUTPUT_VARIABLE QM_RELEASE_DATE_RFC2822
                OUTPUT_STRIP_TRAILING_WHITESPACE)
# A native package's changelog is "changelog".
set(qm_changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${qm_changelog} @ONLY)
add_custom_command(OUTPUT ${qm_changelog}.gz COMMAND gzip -n -9 -f -k ${qm_changelog} DEPENDS ${qm_changelog})
add_custom_target(qm_package_documents ALL DEPENDS ${qm_changelog}.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${qm_changelog}.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillmoor)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmoor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orrindale")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find, sort and remove the cookies of your web browsers")
set(CPACK_PACKAGE_DESCRIPTION
    "Quillmoor finds the cookie stores of the web browsers installed for you
(Chrome, Chromium, Brave, Vivaldi, Edge, Opera, Firefox and its forks,
GNOME Web, QtWebEngine browsers; deb, snap and flatpak installs), lists
their cookies grouped by domain, tells tracking cookies from harmless ones
and removes, restores and edits cookies in the browsers' own stores:
keeplist and blacklist, smart cleaning rules, scheduled cleaning, a trash
and undo. It has a command line and a desktop window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillmoor developers <developers@orrindale.de>")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quillmoor.app")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The private library, found by the program through its run path (a
# folder of the package's own tree, relative to it).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS usr/${CMAKE_INSTALL_LIBDIR}/quillmoor)
# Desktop integration that other packages provide the readers of.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "chromium | firefox-esr")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
