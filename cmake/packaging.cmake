# A Debian package of everything `cmake --install` puts in place: `cpack -G DEB` in the build
# folder writes zandolo-studio_VERSION-1_ARCH.deb, installed with `apt-get install ./FILE.deb`.

set(CPACK_PACKAGE_NAME zandolo-studio)
set(CPACK_PACKAGE_VENDOR "Zandolo Studio")
set(CPACK_PACKAGE_CONTACT "The Zandolo Studio developers <studio@zandolo.org>"
    CACHE STRING "The package's Maintainer field")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Open sled-and-lines tracks and look at their lines")
# CPack indents the lines of the long description as a control file wants them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Zandolo Studio opens the binary .trk tracks and the JSON tracks of the Zandolo\n"
       "sled-and-lines games and shows their lines on a canvas you pan and zoom.\n"
       "The package also holds zandolo-track, which checks, dumps, converts and draws\n"
       "tracks from scripts, and previews of tracks for file managers.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # NAME_VERSION-RELEASE_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# dpkg-shlibdeps names the libraries' packages; what is loaded at run time and not linked is
# added by hand: the studio cannot open a window without Qt's platform plugins, nor draw its
# own icons without Qt's SVG plugin.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(ZANDOLO_BUILD_QT)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme")
endif()

include(CPack)
