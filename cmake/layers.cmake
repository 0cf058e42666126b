# The program's layers, one library each, from the bottom up. A layer links only the
# layers below it, and sees the headers of those alone: each library's include root holds
# its own folder and nothing else, so that a header of a layer it does not link is not
# found and a wrong include fails to build. PUBLIC: the layer's headers include the other
# layer's; PRIVATE: its sources only.
#
#   console/base      the clock, the hot path's attribute, the character sets' names, the
#                     system calls taken up again after EINTR
#   console/screen    the 80 x 25 text screen model and the CP437 table: pure
#   console/keys      the key decoder: bytes and time in, keystrokes out; pure
#   console/ansi      the ANSI writer: the screen model to a terminal's bytes, and what the
#                     terminal is (its traits, its answers, the environment)
#   console/platform  the seam between the run and a terminal: Platform, a link's codec,
#                     the plain run's lines
#   console/terminal  the POSIX terminal: termios, descriptors, signals, the one wait; the
#                     full-screen platform and the plain one
#   console/run       the run's operations: the console, the keyboard and line entry,
#                     drawing, the application file, the end and its error report
#   door              a BBS door: the drop file, telnet, the door's platform and policy
#   screens           the intro and closing screens
#   app               the questionnaires, the menu, the run from start to end
#
# zik_layer(TARGET FOLDER [PUBLIC layers...] [PRIVATE layers...])
function(zik_layer target folder)
  cmake_parse_arguments(ZIK_LAYER "" "" "PUBLIC;PRIVATE" ${ARGN})
  # Sources are globbed so that each concern's file pair can be added without touching this.
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/app/main.cpp)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PUBLIC ${ZIK_LAYER_PUBLIC} PRIVATE ${ZIK_LAYER_PRIVATE})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
    target_link_libraries(${target} INTERFACE ${ZIK_LAYER_PUBLIC})
  endif()
endfunction()

zik_layer(zik_base console/base)
zik_layer(zik_screen console/screen PRIVATE zik_base)
zik_layer(zik_keys console/keys PUBLIC zik_base PRIVATE zik_screen)
zik_layer(zik_ansi console/ansi PUBLIC zik_base zik_screen)
zik_layer(zik_platform console/platform PUBLIC zik_base zik_screen zik_keys zik_ansi)
zik_layer(zik_terminal console/terminal PUBLIC zik_platform PRIVATE zik_keys)
zik_layer(zik_run console/run PUBLIC zik_platform)
zik_layer(zik_door door PUBLIC zik_platform PRIVATE zik_terminal zik_run)
zik_layer(zik_screens screens PUBLIC zik_run)
zik_layer(zik_app app PUBLIC zik_run PRIVATE zik_screens zik_terminal zik_door)

# Only the file that prints it sees the version, so that a new number rebuilds one file.
set_source_files_properties(${CMAKE_SOURCE_DIR}/app/options.cpp PROPERTIES
  COMPILE_DEFINITIONS ZIKAPP_VERSION="${PROJECT_VERSION}")

# The whole program but its main(), for the tests, the tools and the benchmarks.
add_library(zikcore INTERFACE)
target_link_libraries(zikcore INTERFACE zik_app zik_door zik_screens zik_run zik_terminal)
