# The release files: the target `release` makes them in <build>/release
# (cmake/release.sh says which), the same bytes from every build of one
# commit:
#
#   cmake --build build/release --target release
#
# A native build makes them all and needs the DOS and Windows toolchains
# and zip for that (without one the target says which and fails); a cross
# build for another Linux target makes its Debian package and archive.
find_program(Q_ZIP zip)
find_program(Q_MINGW_STRIP x86_64-w64-mingw32-strip)
set(Q_RELEASE_ARGS ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} ${CMAKE_CPACK_COMMAND})
set(Q_RELEASE_LACKS)
if(NOT CMAKE_CROSSCOMPILING)
  if(NOT Q_DOS_OK)
    list(APPEND Q_RELEASE_LACKS "the DOS toolchain (scripts/setup.sh dos)")
  endif()
  if(NOT TARGET windows OR NOT Q_MINGW_STRIP)
    list(APPEND Q_RELEASE_LACKS "the Windows toolchain (scripts/setup.sh windows)")
  endif()
  if(NOT Q_ZIP)
    list(APPEND Q_RELEASE_LACKS "zip (scripts/setup.sh packaging)")
  endif()
  list(APPEND Q_RELEASE_ARGS ${Q_WINDOWS_DIR} ${Q_MINGW_STRIP} ${Q_DOS_DIR})
endif()

if(Q_RELEASE_LACKS)
  string(JOIN ", " Q_RELEASE_LACKS ${Q_RELEASE_LACKS})
  add_custom_target(release
    COMMAND ${CMAKE_COMMAND} -E echo "The release files need ${Q_RELEASE_LACKS}."
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
  return()
endif()

add_custom_target(release
  COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/release.sh ${Q_RELEASE_ARGS}
  COMMENT "Making the release files in ${CMAKE_BINARY_DIR}/release"
  USES_TERMINAL VERBATIM)
add_dependencies(release q q_edit compressed_docs)
if(TARGET q_shared)
  add_dependencies(release q_shared q_edit_shared)
endif()
if(NOT CMAKE_CROSSCOMPILING)
  add_dependencies(release windows dos_Q_EXE dos_Q_EDIT_EXE)
endif()
