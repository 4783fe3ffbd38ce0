# The Debian package: `cpack -G DEB` in the build folder, or `cmake --build build --target package`,
# writes duskvaneos_<version>_<arch>.deb with everything `cmake --install` puts under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME duskvaneos)
set(CPACK_PACKAGE_VENDOR "DuskvaneOS")
set(CPACK_PACKAGE_CONTACT "DuskvaneOS maintainers <maintainers@duskvaneos.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "narrative puzzle game in the guise of a 1980s computer")
set(CPACK_PACKAGE_DESCRIPTION
    "A single-player puzzle game in Chinese: install the test release of a\n"
    "forgotten operating system, boot its desktop and follow the clues through\n"
    "its files, browser and messenger. The game's mail relay comes with it as a\n"
    "systemd user service, which writes the story's mails to an outbox folder\n"
    "or sends them over SMTP. Each mail written to the folder is announced as a\n"
    "desktop notification; clicking it opens the mail in the game's own small\n"
    "reader, duskvaneos-mail, with no mail program needed.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library packages come from dpkg-shlibdeps (webkit2gtk, gtk3, curl, sqlite3, brotli...);
# these are what the libraries do not name: Unifont for Chinese a player types beyond the
# page's own font, and the GStreamer elements WebKitGTK plays the two sounds with (wavparse,
# mpegaudioparse and mpg123audiodec are all in -good on Debian 12; -ugly and -libav are not
# needed). An audio output plug-in is only recommended: autoaudiosink takes what is there;
# so is a notification server for the mail notices (every desktop provides one, and without
# one the mails are still written).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-unifont, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gstreamer1.0-pulseaudio | gstreamer1.0-pipewire | gstreamer1.0-alsa, notification-daemon")
# Enabling the relay's user unit for all users: see cmake/debian/postinst.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
