# 16-bit real-mode DOS executables from the project's C++ sources, built
# with the host g++ in -m16 mode, the start-up, linker script and run-time
# of src/host/dos/runtime, and tested in DOSBox. The sources of each
# program come from cmake/hosts.cmake.
#
#   q_dos_executable(NAME Q.EXE SOURCES a.cpp b.cpp ...)
#
# compiles the sources with Q_DOS_CXX_FLAGS (the one place the DOS compile
# flags live), links them with the run-time into <build>/dos/Q.EXE and
# makes the target `dos` build it. The link fails when the code or the data
# segment passes 64 KB. Without a usable toolchain the module only reports
# why and defines q_dos_executable as a no-op, so the rest of the build
# works unchanged.

# A cross build for another Linux target leaves them out: they are the
# same whatever the Linux build's target, and the native build makes them.
if(CMAKE_CROSSCOMPILING)
  message(STATUS "DOS build: off in a cross build (the native build makes it)")
  function(q_dos_executable)
  endfunction()
  return()
endif()

find_program(Q_DOS_CXX NAMES g++-12 g++)
find_program(Q_DOS_OBJCOPY NAMES objcopy)
find_program(Q_DOS_SIZE NAMES size)
find_program(Q_DOSBOX NAMES dosbox)

set(Q_DOS_DIR ${CMAKE_BINARY_DIR}/dos)
set(Q_DOS_OK OFF)
if(Q_DOS_CXX AND Q_DOS_OBJCOPY)
  # -m16 must be accepted and the 32-bit headers found.
  set(_probe ${CMAKE_BINARY_DIR}/CMakeFiles/q_dos_probe.cpp)
  file(WRITE ${_probe} "#include <stdint.h>\n#include <string.h>\n#include <string>\nint f(const char* s) { return int(strlen(s)); }\n")
  execute_process(
    COMMAND ${Q_DOS_CXX} -m16 -std=c++17 -ffreestanding -fno-exceptions -c ${_probe} -o ${_probe}.o
    RESULT_VARIABLE _probe_rc OUTPUT_QUIET ERROR_QUIET)
  if(_probe_rc EQUAL 0)
    set(Q_DOS_OK ON)
  endif()
endif()

if(NOT Q_DOS_OK)
  message(STATUS "DOS build: off (needs g++ with -m16 and the 32-bit headers, g++-12-multilib)")
  function(q_dos_executable)
  endfunction()
  return()
endif()
message(STATUS "DOS build: ${Q_DOS_CXX} -m16, executables in ${Q_DOS_DIR}")

set(Q_DOS_CXX_FLAGS
  -m16 -march=i386 -mtune=i686 -Os -flto -std=c++17
  -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-pic -fno-pie -fno-stack-protector
  -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-tree-loop-distribute-patterns -mpreferred-stack-boundary=2
  -ffunction-sections -fdata-sections
  -Wall -Wextra -Werror
  -D__NO_CTYPE=1 -DQ_BUILD_DOS=1
  "-DQ_VERSION=\"${PROJECT_VERSION}\"" "-DQ_EDIT_VERSION=\"${Q_EDIT_VERSION}\""
  -I${CMAKE_SOURCE_DIR}/src)
set(Q_DOS_LINK_FLAGS
  -m16 -Os -flto -nostdlib -static -no-pie -Wl,-m,elf_i386
  -Wl,-T,${CMAKE_SOURCE_DIR}/src/host/dos/runtime/dos.ld -Wl,--gc-sections -Wl,--no-check-sections
  -Wl,--build-id=none -Wl,-z,noexecstack)

# The DOS programs are part of every build where the toolchain is there, so
# that the README's build command leaves them in <build>/dos.
add_custom_target(dos ALL)

# Compiles one source (C++ or assembler) for DOS; sets <out_var> to the object.
function(q_dos_compile src out_var)
  get_filename_component(_abs ${src} ABSOLUTE)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_abs})
  set(_obj ${Q_DOS_DIR}/obj/${_rel}.o)
  get_filename_component(_dir ${_obj} DIRECTORY)
  file(MAKE_DIRECTORY ${_dir})
  if(_abs MATCHES "\\.S$")
    set(_flags -m16)
  elseif(_abs MATCHES "/runtime/divide\\.cpp$")
    # The compiler's own helpers: they must be in the link as machine code,
    # since calls to them appear only when the link-time pass makes code.
    set(_flags ${Q_DOS_CXX_FLAGS} -fno-lto)
  else()
    set(_flags ${Q_DOS_CXX_FLAGS})
  endif()
  add_custom_command(OUTPUT ${_obj}
    COMMAND ${Q_DOS_CXX} ${_flags} -MD -MF ${_obj}.d -c ${_abs} -o ${_obj}
    DEPENDS ${_abs}
    DEPFILE ${_obj}.d
    COMMENT "DOS: compiling ${_rel}"
    VERBATIM)
  set(${out_var} ${_obj} PARENT_SCOPE)
endfunction()

q_host_sources(dos)
set(Q_DOS_RUNTIME_OBJ)
foreach(_src ${Q_HOST_RUNTIME})
  q_dos_compile(${_src} _o)
  list(APPEND Q_DOS_RUNTIME_OBJ ${_o})
endforeach()

function(q_dos_executable)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES" ${ARGN})
  set(_objs)
  foreach(_src ${ARG_SOURCES})
    q_dos_compile(${_src} _o)
    list(APPEND _objs ${_o})
  endforeach()
  set(_elf ${Q_DOS_DIR}/obj/${ARG_NAME}.elf)
  set(_exe ${Q_DOS_DIR}/${ARG_NAME})
  # The run-time comes first so that crt0's _start sits at offset 0; the
  # program's objects follow and may replace the run-time's weak hooks.
  add_custom_command(OUTPUT ${_exe}
    COMMAND ${Q_DOS_CXX} ${Q_DOS_LINK_FLAGS} -Wl,-Map,${_elf}.map ${Q_DOS_RUNTIME_OBJ} ${_objs} -o ${_elf}
    COMMAND ${Q_DOS_OBJCOPY} -O binary ${_elf} ${_exe}
    DEPENDS ${Q_DOS_RUNTIME_OBJ} ${_objs} ${CMAKE_SOURCE_DIR}/src/host/dos/runtime/dos.ld
    COMMENT "DOS: linking ${ARG_NAME}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER ${ARG_NAME} _target)
  add_custom_target(dos_${_target} DEPENDS ${_exe})
  add_dependencies(dos dos_${_target})
endfunction()

# The two programs from the shared sources and the DOS host's files.
q_dos_executable(NAME Q.EXE SOURCES ${Q_HOST_Q_MAIN} ${Q_LISTER_SRC} ${Q_BLOCK_SRC} ${Q_SHARED_SRC}
  ${Q_CONSOLE_SRC} ${Q_HOST_BASE} ${Q_HOST_LISTER} ${Q_HOST_SCREEN})
# The editor takes the console layer's UTF-8 decoding alone, for the plain
# form of its notes on standard error.
q_dos_executable(NAME Q_EDIT.EXE SOURCES ${Q_HOST_Q_EDIT_MAIN} ${Q_EDITOR_SRC} ${Q_SHARED_SRC}
  ${Q_HOST_BASE} ${Q_HOST_EDITOR} ${Q_SRC}/console/text.cpp)

# The demo and the test suite's DOS-side tools.
q_dos_executable(NAME DEMO.EXE SOURCES ${CMAKE_SOURCE_DIR}/tests/dos/demo.cpp)
q_dos_executable(NAME SCRDUMP.EXE SOURCES ${CMAKE_SOURCE_DIR}/tests/dos/scrdump.cpp)
q_dos_executable(NAME KEYS.EXE SOURCES ${CMAKE_SOURCE_DIR}/tests/dos/keys.cpp)
q_dos_executable(NAME READKEYS.EXE SOURCES ${CMAKE_SOURCE_DIR}/tests/dos/readkeys.cpp)
q_dos_executable(NAME PROBE.EXE SOURCES ${CMAKE_SOURCE_DIR}/tests/dos/probe.cpp)
q_dos_executable(NAME BREAKER.EXE SOURCES ${CMAKE_SOURCE_DIR}/tests/dos/breaker.cpp
  ${CMAKE_SOURCE_DIR}/tests/dos/breaker.S)

if(Q_TESTS)
  # The DOS build's ordering, compiled for the host with the DOS records.
  add_executable(q_dos_logic_tests tests/dos/order_logic.cpp
    src/lister/order.cpp src/lister/table.cpp src/shared/factory.cpp src/shared/switches.cpp)
  target_include_directories(q_dos_logic_tests PRIVATE src)
  target_compile_options(q_dos_logic_tests PRIVATE -UQ_BUILD_DOS -DQ_BUILD_DOS=1)
  target_link_libraries(q_dos_logic_tests PRIVATE GTest::gtest GTest::gtest_main)
  gtest_discover_tests(q_dos_logic_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS dos)
  if(Q_DOSBOX)
    file(GLOB Q_DOS_TEST_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/dos/*_test.cpp)
    add_executable(q_dos_tests ${Q_DOS_TEST_SRC})
    target_link_libraries(q_dos_tests PRIVATE GTest::gtest GTest::gtest_main)
    target_compile_definitions(q_dos_tests PRIVATE
      Q_DOS_DIR="${Q_DOS_DIR}" Q_DOSBOX="${Q_DOSBOX}")
    add_dependencies(q_dos_tests dos)
    gtest_discover_tests(q_dos_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS dos)
  else()
    message(STATUS "DOS tests: skipped, dosbox not found")
  endif()
endif()
