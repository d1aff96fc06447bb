# The one list of sources of every build: the shared code that every
# program is built from unchanged, and, per host, the files of its folder
# below src/host. The host build (CMakeLists.txt), the DOS build
# (cmake/dos.cmake) and the Windows build (cmake/windows/CMakeLists.txt)
# all take their sources from here; nothing is globbed, so a new file joins
# every build it belongs to by being named here once.
#
# A fourth host adds its folder src/host/<name>/ and one branch below.

get_filename_component(Q_SRC ${CMAKE_CURRENT_LIST_DIR}/../src ABSOLUTE)

# Shared code, built into every program of every host.
set(Q_SHARED_SRC
  ${Q_SRC}/shared/factory.cpp ${Q_SRC}/shared/notes.cpp ${Q_SRC}/shared/switches.cpp)
# The stored defaults block: the lister's alone (the editor finds it in the
# file it edits).
set(Q_BLOCK_SRC ${Q_SRC}/shared/defaults_block.cpp)
set(Q_CONSOLE_SRC
  ${Q_SRC}/console/console.cpp ${Q_SRC}/console/format.cpp ${Q_SRC}/console/output.cpp
  ${Q_SRC}/console/screen_model.cpp ${Q_SRC}/console/teletype.cpp ${Q_SRC}/console/text.cpp)
set(Q_LISTER_SRC
  ${Q_SRC}/lister/fields.cpp ${Q_SRC}/lister/free_space.cpp ${Q_SRC}/lister/help.cpp
  ${Q_SRC}/lister/layout.cpp ${Q_SRC}/lister/order.cpp ${Q_SRC}/lister/parse.cpp
  ${Q_SRC}/lister/program.cpp ${Q_SRC}/lister/run.cpp ${Q_SRC}/lister/scan.cpp
  ${Q_SRC}/lister/summary.cpp ${Q_SRC}/lister/table.cpp ${Q_SRC}/lister/walk.cpp)
set(Q_EDITOR_SRC
  ${Q_SRC}/editor/edit.cpp ${Q_SRC}/editor/edit_switches.cpp ${Q_SRC}/editor/program.cpp)

# The walk of a listing for the hosts that read a directory whole
# (host/listing.h): the lister's, on POSIX, Windows and the tests'
# in-memory host.
set(Q_WALK_SRC ${Q_SRC}/host/walk.cpp)

# q_host_sources(<host>) sets, for the host posix, dos or win32:
#   Q_HOST_BASE         what both programs use: output writes and, where the
#                       programs share them, paths and drives
#   Q_HOST_LISTER       the lister's alone: the walk, labels, disk space, text
#   Q_HOST_EDITOR       the editor's alone: the file replacement
#   Q_HOST_SCREEN       the screen back end under the console layer
#   Q_HOST_Q_MAIN       the lister's start
#   Q_HOST_Q_EDIT_MAIN  the editor's start
#   Q_HOST_RUNTIME      start-up code and run-time linked into every program
#                       of the host (DOS only)
macro(q_host_sources host)
  set(_h ${Q_SRC}/host)
  set(Q_HOST_RUNTIME)
  set(Q_HOST_LISTER)
  set(Q_HOST_EDITOR)
  set(Q_HOST_Q_MAIN ${_h}/${host}/main_q.cpp)
  set(Q_HOST_Q_EDIT_MAIN ${_h}/${host}/main_q_edit.cpp)
  if("${host}" STREQUAL "posix")
    set(Q_HOST_BASE
      ${_h}/wild.cpp ${_h}/names.cpp ${_h}/plain_text.cpp
      ${_h}/posix/drives.cpp ${_h}/posix/files.cpp ${_h}/posix/output.cpp ${_h}/posix/path.cpp)
    set(Q_HOST_LISTER
      ${Q_WALK_SRC} ${_h}/posix/dirs.cpp ${_h}/posix/label.cpp ${_h}/posix/read.cpp
      ${_h}/posix/readahead.cpp ${_h}/posix/supervisor.cpp ${_h}/posix/time.cpp)
    set(Q_HOST_SCREEN
      ${_h}/posix/colours.cpp ${_h}/posix/keys.cpp ${_h}/posix/terminal.cpp
      ${_h}/posix/terminal_screen.cpp)
  elseif("${host}" STREQUAL "dos")
    set(Q_HOST_BASE ${_h}/dos/output.cpp ${_h}/dos/teletype.cpp ${_h}/dos/cp437.cpp)
    set(Q_HOST_LISTER ${_h}/names.cpp ${_h}/dos/dos_host.cpp)
    set(Q_HOST_EDITOR ${_h}/dos/files.cpp)
    set(Q_HOST_SCREEN ${_h}/dos/screen_backend.cpp)
    set(Q_HOST_RUNTIME
      ${_h}/dos/runtime/crt0.S ${_h}/dos/runtime/intcall.S ${_h}/dos/runtime/start.cpp
      ${_h}/dos/runtime/heap.cpp ${_h}/dos/runtime/string.cpp ${_h}/dos/runtime/print.cpp
      ${_h}/dos/runtime/divide.cpp ${_h}/dos/runtime/convert.cpp ${_h}/dos/runtime/cxx.cpp
      ${_h}/dos/dos.cpp ${_h}/dos/screen.cpp)
  elseif("${host}" STREQUAL "win32")
    set(Q_HOST_BASE
      ${_h}/wild.cpp ${_h}/names.cpp ${_h}/plain_text.cpp
      ${_h}/win32/files.cpp ${_h}/win32/output.cpp ${_h}/win32/platform.cpp
      ${_h}/win32/win32_files.cpp ${_h}/win32/win32_find.cpp ${_h}/win32/win32_host.cpp
      ${_h}/win32/win32_text.cpp ${_h}/win32/wincon.cpp)
    set(Q_HOST_LISTER ${Q_WALK_SRC})
    set(Q_HOST_SCREEN ${_h}/win32/screen_backend.cpp)
  else()
    message(FATAL_ERROR "q_host_sources: no host '${host}'")
  endif()
endmacro()

# q_program_libraries(<p>) makes the libraries of one build that links
# through CMake (the host and Windows builds; the DOS build links its own
# way, cmake/dos.cmake) from the lists q_host_sources set:
#   <p>base     shared code, the host's base and the console layer's text
#               (the plain form of both programs' notes needs it)
#   <p>console  the console layer, without a screen back end
#   <p>screen   the host's screen back end (an object library: the program
#               that links it has host/screen.h's host_screen); a test
#               program links a screen of its own in its place
#   <p>lister   the lister and the host's part for it
#   <p>editor   the editor and the host's part for it
# q_programs(<p> <q> <q_edit>) makes the two programs from them. The build
# adds what is its own (system libraries, options) to these targets.
function(q_program_libraries p)
  set(_console ${Q_CONSOLE_SRC})
  list(REMOVE_ITEM _console ${Q_SRC}/console/text.cpp)
  add_library(${p}base STATIC ${Q_SHARED_SRC} ${Q_HOST_BASE} ${Q_SRC}/console/text.cpp)
  target_include_directories(${p}base PUBLIC ${Q_SRC})
  add_library(${p}console STATIC ${_console})
  target_link_libraries(${p}console PUBLIC ${p}base)
  add_library(${p}screen OBJECT ${Q_HOST_SCREEN})
  target_link_libraries(${p}screen PUBLIC ${p}console)
  add_library(${p}lister STATIC ${Q_BLOCK_SRC} ${Q_LISTER_SRC} ${Q_HOST_LISTER})
  target_link_libraries(${p}lister PUBLIC ${p}console ${p}base)
  add_library(${p}editor STATIC ${Q_EDITOR_SRC} ${Q_HOST_EDITOR})
  target_link_libraries(${p}editor PUBLIC ${p}base)
endfunction()

function(q_programs p q q_edit)
  add_executable(${q} ${Q_HOST_Q_MAIN})
  target_link_libraries(${q} PRIVATE ${p}screen ${p}lister)
  add_executable(${q_edit} ${Q_HOST_Q_EDIT_MAIN})
  target_link_libraries(${q_edit} PRIVATE ${p}editor)
endfunction()
