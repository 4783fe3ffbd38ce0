# The Debian package: `cpack -G DEB` in the build folder, or `cmake --build build --target package`,
# writes duskvaneos_<version>_<arch>.deb with everything `cmake --install` puts under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME duskvaneos)
set(CPACK_PACKAGE_VENDOR "DuskvaneOS")
set(CPACK_PACKAGE_CONTACT "DuskvaneOS maintainers <maintainers@duskvaneos.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "narrative puzzle game in the guise of a 1980s computer")
set(CPACK_PACKAGE_DESCRIPTION
    "A single-player puzzle game in Chinese (Simplified or Traditional) or\n"
    "English: install the test release of a forgotten operating system, boot its\n"
    "desktop and follow the clues through its files, browser and messenger. The\n"
    "game's mail relay comes with it as a systemd user service, which writes the\n"
    "story's mails to an outbox folder or sends them over SMTP. Each mail written\n"
    "to the folder is announced as a desktop notification; clicking it opens the\n"
    "mail in the game's own small reader, duskvaneos-mail, with no mail program\n"
    "needed.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The game as Debian packages it: its version with the packaging's own revision.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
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
    ${CMAKE_CURRENT_LIST_DIR}/debian/conffiles
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# What a Debian package carries beside the programs: the copyright, the Debian changelog and
# the manual pages, compressed as Debian asks (gzip -9n: no name or time inside, so the same
# bytes every build). The relay's and the reader's pages are made from their --help by
# help2man, so they say what the programs say; the game takes no options, and its page is
# written here.
find_program(GZIP_BINARY gzip REQUIRED)
find_program(HELP2MAN_BINARY help2man REQUIRED)
set(DEBIAN_DOCS ${CMAKE_BINARY_DIR}/debian-docs)
configure_file(${CMAKE_SOURCE_DIR}/host/desktop/duskvaneos.6.in ${DEBIAN_DOCS}/duskvaneos.6 @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog ${DEBIAN_DOCS}/changelog.Debian COPYONLY)
set(DEBIAN_COMPRESSED ${DEBIAN_DOCS}/duskvaneos.6.gz ${DEBIAN_DOCS}/changelog.Debian.gz)
foreach(document duskvaneos.6 changelog.Debian)
  add_custom_command(OUTPUT ${DEBIAN_DOCS}/${document}.gz
                     COMMAND ${GZIP_BINARY} -9nkf ${DEBIAN_DOCS}/${document}
                     DEPENDS ${DEBIAN_DOCS}/${document} VERBATIM)
endforeach()
set(MANUAL_NAMES_duskvaneos-relay "mail relay for the DuskvaneOS game's story mails")
set(MANUAL_NAMES_duskvaneos-mail "reader for the DuskvaneOS game's mails")
set(MANUAL_PROGRAMS duskvaneos-relay)
if(TARGET duskvaneos-mail)
  list(APPEND MANUAL_PROGRAMS duskvaneos-mail)
endif()
foreach(program ${MANUAL_PROGRAMS})
  add_custom_command(OUTPUT ${DEBIAN_DOCS}/${program}.1.gz
                     COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8
                             ${HELP2MAN_BINARY} --no-info --locale=C.UTF-8 --section=1 "--name=${MANUAL_NAMES_${program}}"
                             --output=${DEBIAN_DOCS}/${program}.1 $<TARGET_FILE:${program}>
                     COMMAND ${GZIP_BINARY} -9nf ${DEBIAN_DOCS}/${program}.1
                     DEPENDS ${program} VERBATIM)
  list(APPEND DEBIAN_COMPRESSED ${DEBIAN_DOCS}/${program}.1.gz)
  install(FILES ${DEBIAN_DOCS}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(debian_docs ALL DEPENDS ${DEBIAN_COMPRESSED})
install(FILES ${DEBIAN_DOCS}/duskvaneos.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${DEBIAN_DOCS}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/duskvaneos)
# Where lintian's rules do not fit this package, each with its reason.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME duskvaneos)

include(CPack)
