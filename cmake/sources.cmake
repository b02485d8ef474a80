# Every source file of the program, its library and the virtual PC, by layer.
# The native, page and fuzz builds include this list; a new file joins a
# list here, on purpose. Paths are relative to the top of the source tree.

# The program (src/) and its library (ymode/).
set(RENDER_SOURCES src/bitmap.cpp src/bsp.cpp src/clip.cpp src/map.cpp src/project.cpp src/setup.cpp)
set(YMODE_SOURCES ymode/yblitbuf.cpp ymode/ypal.cpp ymode/yprim.cpp)

# The machine as the program sees it; no host library.
set(PC_CORE_SOURCES
  pc/core/dos.cpp pc/core/fault.cpp pc/core/frames.cpp pc/core/interrupts.cpp
  pc/core/keyboard.cpp pc/core/keyscript.cpp pc/core/machine.cpp pc/core/ports.cpp
  pc/core/present.cpp pc/core/replace.cpp pc/core/settings.cpp pc/core/timer.cpp
  pc/core/timing.cpp pc/core/title.cpp pc/core/vga.cpp)
# What both front ends share: the key table, the host keys' actions and the
# GIF's plan.
set(PC_FRONT_SOURCES pc/front/gifplan.cpp pc/front/hostactions.cpp pc/front/keys.cpp)
# The Linux desktop: SDL2, libpng, giflib, threads. Never in the page.
set(PC_DESKTOP_SOURCES
  pc/desktop/capture.cpp pc/desktop/gif.cpp pc/desktop/png.cpp pc/desktop/sdlkeys.cpp
  pc/desktop/thread.cpp pc/desktop/window.cpp)
set(PC_DESKTOP_ENTRY pc/desktop/main.cpp)
# The page: emscripten's HTML5 API and Asyncify.
set(PC_WEB_SOURCES pc/web/canvas.cpp pc/web/capture.cpp pc/web/gif.cpp pc/web/keys.cpp pc/web/loop.cpp)
set(PC_WEB_ENTRY pc/web/main.cpp)

# The page's editor: mkworld's builder and worldcheck's checks behind the
# engine's calls (tools/editor/editor.h), on the program's loaders.
set(EDITOR_SOURCES
  tools/editor/editor.cpp tools/mkworld/plan.cpp tools/mkworld/tree.cpp tools/mkworld/world.cpp
  tools/worldcheck/checks.cpp)

set(SOURCE_LISTS RENDER_SOURCES YMODE_SOURCES PC_CORE_SOURCES PC_FRONT_SOURCES
  PC_DESKTOP_SOURCES PC_DESKTOP_ENTRY PC_WEB_SOURCES PC_WEB_ENTRY EDITOR_SOURCES)

# A file in the tree and in no list (or in two) would be built by nothing,
# or by the wrong front end: said at configure time.
get_filename_component(source_top ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
file(GLOB_RECURSE sources_found RELATIVE ${source_top} CONFIGURE_DEPENDS
  ${source_top}/src/*.cpp ${source_top}/ymode/*.cpp ${source_top}/pc/*.cpp)
set(sources_listed)
foreach(list_name ${SOURCE_LISTS})
  list(APPEND sources_listed ${${list_name}})
endforeach()
foreach(source ${sources_found})
  list(FIND sources_listed ${source} listed_at)
  if(listed_at EQUAL -1)
    message(FATAL_ERROR "${source} is in no source list of cmake/sources.cmake")
  endif()
endforeach()
set(sources_unique ${sources_listed})
list(REMOVE_DUPLICATES sources_unique)
list(LENGTH sources_listed listed_count)
list(LENGTH sources_unique unique_count)
if(NOT listed_count EQUAL unique_count)
  message(FATAL_ERROR "a file stands in two source lists of cmake/sources.cmake")
endif()

# Absolute paths, for builds whose own directory is elsewhere (fuzz/).
foreach(list_name ${SOURCE_LISTS})
  list(TRANSFORM ${list_name} PREPEND ${source_top}/)
endforeach()
