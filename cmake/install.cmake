# Installation, the Debian package and the check of both.
#
#   cmake --install <build dir> --prefix P   puts the programs in P/bin, the
#                                            manual pages in P/share/man/man1,
#                                            the README in P/share/doc/q and
#                                            the DOS executables, when the
#                                            `dos` target has made them, in
#                                            P/share/q/dos
#   cpack -G DEB   (in the build dir)        makes q_<version>_<arch>.deb

include(GNUInstallDirs)

install(TARGETS q q_edit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES docs/q.1 docs/q_edit.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The DOS build is made by its own target and may be absent: each file is
# installed only when it exists at install time, and without them no empty
# directory is made (an OPTIONAL rule would still make one).
install(CODE "
  foreach(f Q.EXE Q_EDIT.EXE)
    if(EXISTS \"${CMAKE_BINARY_DIR}/dos/\${f}\")
      file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/q/dos\"
           TYPE FILE FILES \"${CMAKE_BINARY_DIR}/dos/\${f}\")
    endif()
  endforeach()")

set(Q_PACKAGE_MAINTAINER "q maintainers <q-maintainers@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME q)
set(CPACK_PACKAGE_VENDOR "q maintainers")
set(CPACK_PACKAGE_CONTACT "${Q_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console directory lister with built-in default switches")
set(CPACK_PACKAGE_DESCRIPTION
"q lists a directory (with /S, a whole tree) in one of four layouts, in up
to five columns, with colours for directories, files and up to sixteen
highlighted extensions, pausing at every full screen. It can close with the
directory's path, counts and byte totals, its total size including
subdirectories and the free space of its file system.
q_edit changes the switches q starts with by rewriting the settings block
stored inside the q executable.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${Q_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Statically linked programs need no shared libraries; any other build has
# its dependencies computed by dpkg-shlibdeps where that tool exists.
find_program(Q_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT (Q_STATIC AND NOT Q_SANITIZED) AND Q_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# A source package takes the checkout without build trees and benchmark data.
set(CPACK_SOURCE_IGNORE_FILES "/\\.git(/|$)" "^${CMAKE_SOURCE_DIR}/build/"
    "^${CMAKE_SOURCE_DIR}/bench/data/")
# Values reach CPackConfig.cmake as written, regular expressions included.
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)

if(Q_TESTS)
  add_test(NAME packaging
           COMMAND sh ${CMAKE_SOURCE_DIR}/tests/packaging_test.sh
                   ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
                   ${PROJECT_VERSION} ${Q_EDIT_VERSION})
  set_tests_properties(packaging PROPERTIES TIMEOUT 120)
endif()
