# libFuzzer build of the parsers and matchers (option Q_FUZZ, clang only).
#
# Included from CMakeLists.txt after its options and before its libraries.
# With Q_FUZZ on, every library compiles with the fuzzer's coverage hooks and
# with AddressSanitizer and UndefinedBehaviorSanitizer, and one executable
# per source file fuzz/fuzz_<name>.cpp is built and linked with libFuzzer.
# The test suite is not built in this configuration, and the programs are
# linked dynamically, as the sanitizer runtimes need.

option(Q_FUZZ "Build the libFuzzer targets under fuzz/ (needs clang)" OFF)

if(Q_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "Q_FUZZ needs clang: configure with CXX=clang++")
  endif()

  # Plain variables win over the options declared after this file
  # (policy CMP0077), so the options need not be given on the command line.
  set(Q_TESTS OFF)
  set(Q_STATIC OFF)
  set(Q_SANITIZE OFF)

  # An undefined-behaviour report ends the run like a crash, so that the
  # fuzzer keeps its input.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)

  # The targets name the libraries, which are made after this file is read:
  # they are defined once the whole of CMakeLists.txt has been processed.
  function(q_fuzz_add_targets)
    file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/fuzz_*.cpp)
    set(all_targets)
    foreach(source IN LISTS fuzz_sources)
      get_filename_component(name ${source} NAME_WE)
      # The targets reset the lister between inputs as the tests do.
      add_executable(${name} ${source} ${CMAKE_SOURCE_DIR}/tests/support/lister_reset.cpp)
      target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
      target_link_libraries(${name} PRIVATE qscreen qlister qeditor)
      target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
      list(APPEND all_targets ${name})
    endforeach()
    add_custom_target(fuzz_all DEPENDS ${all_targets})
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL q_fuzz_add_targets)
endif()
