# The page: the program and its library on the virtual PC's web front end.
# The machine's rooms that need SDL or libpng stay out; the rest is shared.
file(GLOB PC_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/pc/*.cpp)
list(FILTER PC_SOURCES EXCLUDE REGEX "/pc/(thread|window|hostkeys|scancodes|capture|png|gif)\\.cpp$")
file(GLOB YMODE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ymode/*.cpp)
file(GLOB RENDER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
file(GLOB WORLD_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/*)

add_executable(render ${RENDER_SOURCES} ${YMODE_SOURCES} ${PC_SOURCES})
set_target_properties(render PROPERTIES SUFFIX ".js")
target_include_directories(render PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/pc ${CMAKE_CURRENT_SOURCE_DIR}/ymode)
# The page's own entry (pc/webloop.cpp) runs the program's main. The
# library's font is the one preloaded with the world.
set_source_files_properties(${RENDER_SOURCES} PROPERTIES COMPILE_DEFINITIONS main=render_main)
set_source_files_properties(${YMODE_SOURCES} PROPERTIES COMPILE_DEFINITIONS YMODE_FONT_PATH="/world/font8x8.fnt")
# The frame loop stays the program's own: Asyncify lets it yield to the page
# at each frame's turn. Nothing yields below a call through a pointer (the
# interrupt handlers, the wall pass's visitor), so those are left plain.
# The shipped world (the demo walk as the recording to replay) is preloaded
# into the page's file system.
target_link_options(render PRIVATE
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sASYNCIFY_IGNORE_INDIRECT
  -sMODULARIZE -sEXPORT_NAME=createRender
  -sEXIT_RUNTIME -sINVOKE_RUN=0
  "-sEXPORTED_RUNTIME_METHODS=['ENV','FS','callMain']"
  "-sEXPORTED_FUNCTIONS=['_main']"
  "SHELL:--preload-file ${CMAKE_CURRENT_SOURCE_DIR}/data@/world"
  "SHELL:--preload-file ${CMAKE_CURRENT_SOURCE_DIR}/data/demo.fil@/world/shadow.fil")
set_property(TARGET render APPEND PROPERTY LINK_DEPENDS ${WORLD_FILES})

configure_file(web/index.html index.html COPYONLY)
