# Installs the build as a package would (prefix /usr) into a scratch root, and checks that the
# program, its desktop entry, icon and metadata land where desktops look for them, and the
# relay's system unit and settings where systemd and an administrator look. The scratch
# root is given as DESTDIR: the system unit and its settings go to /lib and /etc, outside
# the prefix, and must never reach this machine's own.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${WORK_DIR}
                        ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(path
    games/duskvaneos
    bin/duskvaneos-relay
    share/man/man6/duskvaneos.6.gz
    share/man/man1/duskvaneos-relay.1.gz
    share/doc/duskvaneos/copyright
    share/doc/duskvaneos/changelog.Debian.gz
    share/applications/com.duskvaneos.app.desktop
    share/metainfo/com.duskvaneos.app.metainfo.xml
    share/icons/hicolor/64x64/apps/com.duskvaneos.app.png)
  if(NOT EXISTS ${WORK_DIR}/usr/${path})
    message(FATAL_ERROR "missing after install: ${path}")
  endif()
endforeach()
foreach(path lib/systemd/system/duskvaneos-relay.service etc/duskvaneos-relay/relay.json)
  if(NOT EXISTS ${WORK_DIR}/${path})
    message(FATAL_ERROR "missing after install: /${path}")
  endif()
endforeach()
file(READ ${WORK_DIR}/usr/share/icons/hicolor/64x64/apps/com.duskvaneos.app.png header LIMIT 24 HEX)
# PNG signature, IHDR, width 64 and height 64
if(NOT header MATCHES "^89504e470d0a1a0a0000000d4948445200000040" OR NOT header MATCHES "00000040$")
  message(FATAL_ERROR "the icon is not a 64 x 64 PNG: ${header}")
endif()
