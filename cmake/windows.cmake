# The native Windows console build, cross-built with mingw-w64 into
# <build>/windows by the target `windows`, and its tests, run under wine, as
# one entry of this build's tests. Without the cross compiler, and in a
# cross build for another Linux target (the native build makes them),
# nothing is added and the build is as it would be without this file.
find_program(Q_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT Q_MINGW_CXX OR CMAKE_CROSSCOMPILING)
  return()
endif()

set(Q_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
# The wine prefix of the tests. Wine copies its system files into a prefix
# (about 700 MB for wine 8), so every build folder of a checkout shares one,
# below the checkout's build/ (which git ignores), unless Q_WINEPREFIX names
# another. Builds that share it take turns: the Windows tests of one build
# hold <prefix>.tests.lock while they run, as they map the prefix's drives
# to fixtures of their own.
set(Q_WINEPREFIX "" CACHE PATH "wine prefix of the Windows tests (default: <source>/build/wineprefix)")
set(Q_WINE_PREFIX_DIR ${Q_WINEPREFIX})
if(NOT Q_WINE_PREFIX_DIR)
  set(Q_WINE_PREFIX_DIR ${CMAKE_SOURCE_DIR}/build/wineprefix)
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
  # Skipped (code 77) until the target `windows` has been built.
  add_test(NAME windows_build_tests
    COMMAND sh -c "test -f \"$1/CTestTestfile.cmake\" || { echo 'build the target windows first'; exit 77; }; mkdir -p \"$(dirname \"$3\")\" && exec flock \"$3.tests.lock\" \"$2\" --test-dir \"$1\" --output-on-failure"
      sh ${Q_WINDOWS_DIR} ${CMAKE_CTEST_COMMAND} ${Q_WINE_PREFIX_DIR})
  set_tests_properties(windows_build_tests PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
