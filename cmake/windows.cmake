# The native Windows console build, cross-built with mingw-w64 into
# <build>/windows by the target `windows`, and its tests, run under wine, as
# entries of this build's tests. Without the cross compiler, and in a
# cross build for another Linux target (the native build makes them),
# nothing is added and the build is as it would be without this file.
find_program(Q_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT Q_MINGW_CXX OR CMAKE_CROSSCOMPILING)
  return()
endif()

set(Q_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
# The wine prefix of the tests: one per build folder (about 700 MB for
# wine 8), made by the first test that needs it, unless Q_WINEPREFIX names
# another. The tests map drives of the prefix to fixtures of their build,
# so two builds must not share a prefix while their tests run.
set(Q_WINEPREFIX "" CACHE PATH "wine prefix of the Windows tests (default: <build>/windows/wineprefix)")
set(Q_WINE_PREFIX_DIR ${Q_WINEPREFIX})
if(NOT Q_WINE_PREFIX_DIR)
  set(Q_WINE_PREFIX_DIR ${Q_WINDOWS_DIR}/wineprefix)
endif()
set(Q_WINDOWS_ARGS -DQ_WINEPREFIX=${Q_WINE_PREFIX_DIR})
# A build with its tests makes the Windows programs and their tests too, so
# that the test command runs them; otherwise only on request.
set(Q_WINDOWS_ALL)
if(Q_TESTS)
  set(Q_WINDOWS_ALL ALL)
endif()
add_custom_target(windows ${Q_WINDOWS_ALL}
  COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/windows -B ${Q_WINDOWS_DIR}
    -G ${CMAKE_GENERATOR}
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} ${Q_WINDOWS_ARGS}
    -DQ_VERSION=${PROJECT_VERSION} -DQ_EDIT_VERSION=${Q_EDIT_VERSION} -DQ_TESTS=${Q_TESTS}
  COMMAND ${CMAKE_COMMAND} --build ${Q_WINDOWS_DIR}
  COMMENT "Cross-building the Windows console programs"
  USES_TERMINAL VERBATIM)

find_program(Q_WINE wine)
if(Q_WINE AND Q_TESTS)
  # The Windows build's tests are this build's tests too, each an entry of
  # its own (labelled windows), so that ctest -j spreads them and a failure
  # names its test: ctest reads them from the sub-build each time it runs.
  # Until the target `windows` has been built, one skipped entry says so.
  file(WRITE ${CMAKE_BINARY_DIR}/windows_tests.cmake
"if(EXISTS \"${Q_WINDOWS_DIR}/CTestTestfile.cmake\")
  subdirs(\"${Q_WINDOWS_DIR}\")
else()
  add_test(windows_not_built sh -c \"echo 'build the target windows first'; exit 77\")
  set_tests_properties(windows_not_built PROPERTIES SKIP_RETURN_CODE 77 LABELS windows)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/windows_tests.cmake)
endif()
