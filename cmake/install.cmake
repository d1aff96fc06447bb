# Installation, the packages and the check of both.
#
#   cmake --install <build dir> --prefix P   puts the programs in P/bin, the
#                                            manual pages (compressed) in
#                                            P/share/man/man1, the README,
#                                            copyright and changelog in
#                                            P/share/doc/q-lister and the DOS
#                                            executables, when the `dos`
#                                            target has made them, in
#                                            P/share/q/dos
#   cpack -G DEB   (in the build dir)        makes q-lister_<version>_<arch>.deb
#   cpack -G TGZ   (in the build dir)        makes the portable archive
#                                            q-lister-<version>-linux-<arch>.tar.gz
#
# The programs of a build are linked statically (Q_STATIC, the default
# outside sanitizer builds), and so are those that `cmake --install` and the
# portable archive take. The Debian package takes a pair linked against the
# system's shared libraries instead (libtinfo among them), as Debian wants
# its packages built, with the dependencies dpkg-shlibdeps finds. Both
# packages hold stripped programs.
#
# Components: `programs` (the build's q and q_edit), `docs` (pages, README,
# copyright, changelog, DOS executables) and `debian` (the Debian package's
# programs, installed only when asked for by name).

include(GNUInstallDirs)

# A one-letter package name is not allowed in Debian; the programs keep
# their names.
set(Q_PACKAGE_NAME q-lister)
set(Q_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${Q_PACKAGE_NAME})

# llvm-strip, which a clang build finds, cannot strip a statically linked
# glibc program (it stops at the relocations of its PLT); binutils' strip
# can.
if(CMAKE_STRIP MATCHES "llvm-strip")
  find_program(Q_GNU_STRIP NAMES strip)
  if(Q_GNU_STRIP)
    set(CMAKE_STRIP ${Q_GNU_STRIP})
  endif()
endif()

# Directories that an installation makes are rwxr-xr-x whatever the umask
# of the user who installs or packages (Debian's packages want them so).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS q q_edit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)

if(Q_STATIC_PROGRAMS)
  # The same programs linked against the shared libraries, in <build>/shared.
  q_programs(q q_shared q_edit_shared)
  set_target_properties(q_shared q_edit_shared PROPERTIES
    Q_SHARED_TINFO ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/shared)
  set_target_properties(q_shared PROPERTIES OUTPUT_NAME q)
  set_target_properties(q_edit_shared PROPERTIES OUTPUT_NAME q_edit)
  install(TARGETS q_shared q_edit_shared RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT debian EXCLUDE_FROM_ALL)
else()
  install(TARGETS q q_edit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT debian EXCLUDE_FROM_ALL)
endif()

# The manual pages and the changelog, compressed as Debian keeps them
# (gzip -n: no name or time stamp inside, so the same page gives the same
# bytes).
find_program(Q_GZIP gzip REQUIRED)
set(Q_GZIPPED)
foreach(f docs/q.1 docs/q_edit.1 docs/changelog)
  get_filename_component(name ${f} NAME)
  set(out ${CMAKE_BINARY_DIR}/docs/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/docs
    COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${Q_GZIP} ${CMAKE_SOURCE_DIR}/${f} ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/${f}
    COMMENT "Compressing ${f}" VERBATIM)
  list(APPEND Q_GZIPPED ${out})
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${Q_GZIPPED})
install(FILES ${CMAKE_BINARY_DIR}/docs/q.1.gz ${CMAKE_BINARY_DIR}/docs/q_edit.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT docs)
install(FILES README.md docs/copyright ${CMAKE_BINARY_DIR}/docs/changelog.gz
        DESTINATION ${Q_DOC_DIR} COMPONENT docs)
# The DOS build is made by its own target and may be absent: each file is
# installed only when it exists at install time, and without them no empty
# directory is made (an OPTIONAL rule would still make one).
install(CODE "
  foreach(f Q.EXE Q_EDIT.EXE)
    if(EXISTS \"${CMAKE_BINARY_DIR}/dos/\${f}\")
      file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/q/dos\"
           TYPE FILE FILES \"${CMAKE_BINARY_DIR}/dos/\${f}\")
    endif()
  endforeach()" COMPONENT docs)

set(Q_MAINTAINER "q maintainers <maintainers@users.noreply.c-seed-90ba0dd0.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME ${Q_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "q maintainers")
set(CPACK_PACKAGE_CONTACT "${Q_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console directory lister with built-in default switches")
set(CPACK_PACKAGE_DESCRIPTION
"q lists a directory (with /S, a whole tree) in one of four layouts, in up
to five columns, with colours for directories, files and up to sixteen
highlighted extensions, pausing at every full screen. It can close with the
directory's path, counts and byte totals, its total size including
subdirectories and the free space of its file system.
q_edit changes the switches q starts with by rewriting the settings block
stored inside the q executable.")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${Q_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package's dependencies as dpkg-shlibdeps (dpkg-dev) finds them in its
# programs; without that tool, and in a cross build (whose target libraries
# dpkg may not know: see scripts/setup.sh cross), what it finds on Debian 12
# for this build.
find_program(Q_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(Q_DPKG_SHLIBDEPS AND NOT CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12), libtinfo6 (>= 6)")
endif()
# A cross build's package is of its target's architecture (the toolchain
# files of cmake/toolchains name it; else dpkg-architecture finds it from
# the target's triple), not of the machine that builds it.
if(CMAKE_CROSSCOMPILING)
  if(Q_CROSS_DEBIAN_ARCH)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${Q_CROSS_DEBIAN_ARCH})
  else()
    execute_process(COMMAND dpkg-architecture -qDEB_HOST_ARCH -t ${CMAKE_LIBRARY_ARCHITECTURE}
      OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
# A source package takes the checkout without build trees and benchmark data.
set(CPACK_SOURCE_IGNORE_FILES "/\\.git(/|$)" "^${CMAKE_SOURCE_DIR}/build/"
    "^${CMAKE_SOURCE_DIR}/bench/data/")
# What each package holds, chosen when cpack runs: the Debian package its
# own programs, the archive the build's (static) ones; both the documents.
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" Q_ARCHIVE_SYSTEM)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackPackages.cmake)
# Every time in a package (of its files, its archive members) is the
# release files' time, cmake/source_date.sh, so that two builds of one
# commit give the same bytes.
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND sh \"${CMAKE_SOURCE_DIR}/cmake/source_date.sh\"
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(ENV{SOURCE_DATE_EPOCH} \"\${epoch}\")
endif()
if(CPACK_GENERATOR STREQUAL \"DEB\")
  set(CPACK_INSTALL_CMAKE_PROJECTS
      \"${CMAKE_BINARY_DIR};q;debian;/;${CMAKE_BINARY_DIR};q;docs;/\")
else()
  set(CPACK_INSTALL_CMAKE_PROJECTS
      \"${CMAKE_BINARY_DIR};q;programs;/;${CMAKE_BINARY_DIR};q;docs;/\")
  set(CPACK_PACKAGE_FILE_NAME \"${Q_PACKAGE_NAME}-${PROJECT_VERSION}-${Q_ARCHIVE_SYSTEM}\")
endif()
")
# Values reach CPackConfig.cmake as written, regular expressions included.
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)

# The check runs the installed programs, which a cross build's are not here.
if(Q_TESTS AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME packaging
           COMMAND sh ${CMAKE_SOURCE_DIR}/tests/packaging_test.sh
                   ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
                   ${PROJECT_VERSION} ${Q_EDIT_VERSION} ${Q_PACKAGE_NAME})
  set_tests_properties(packaging PROPERTIES TIMEOUT 300)
endif()
