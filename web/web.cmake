# The page: programs on the virtual PC's web front end. The desktop's files
# (SDL, libpng, giflib, threads) are in a list of their own that this build
# never reads.
file(GLOB WORLD_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/*)

# What is served (scripts/web serve, the page's tests): the page's files and
# programs, copied into a directory of their own, apart from the build's
# files. (A program linked there would look for its preloaded files under
# site/, its path from the build.)
set(PAGE_SITE ${CMAKE_CURRENT_BINARY_DIR}/site)

# WebAssembly SIMD (the program's loops as the compiler vectorizes them) and
# bulk memory (a frame's copies as memory.copy, not a call out to the
# page's script); the browsers the page is for run both.
add_compile_options(-msimd128 -mbulk-memory)
add_link_options(-msimd128 -mbulk-memory)

add_library(pc_web STATIC ${PC_CORE_SOURCES} ${PC_FRONT_SOURCES} ${PC_WEB_SOURCES} ${PC_WEB_ENTRY})
target_include_directories(pc_web PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/pc)
add_library(ymode_web STATIC ${YMODE_SOURCES})
target_include_directories(ymode_web PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/ymode)
target_link_libraries(ymode_web PUBLIC pc_web)
# The library's font is the one preloaded with the world.
target_compile_definitions(ymode_web PRIVATE YMODE_FONT_PATH="/world/font8x8.fnt")
add_library(renderlib OBJECT ${RENDER_SOURCES})
target_link_libraries(renderlib PUBLIC ymode_web)

# A program of the page: its program_main, called by the page's main
# (pc/web/main.cpp). The frame loop stays the program's own: Asyncify lets
# it yield to the page at each frame's turn. Nothing yields below a call
# through a pointer (the interrupt handlers, the wall pass's visitor), so
# those are left plain. index.html?program=NAME loads NAME.js.
function(page_program name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES SUFFIX ".js")
  target_link_libraries(${name} PRIVATE ymode_web)
  target_link_options(${name} PRIVATE
    -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sASYNCIFY_IGNORE_INDIRECT
    # The browser optimizes a function only after many calls, and puts the
    # optimized code in place at its next call: a function called from one
    # place only is not merged into its caller unless it is small, so that
    # the frame's parts (called once a frame) stay out of the frame loop
    # (called once a walk).
    -sBINARYEN_EXTRA_PASSES=--one-caller-inline-max-function-size=100
    -sMODULARIZE -sEXPORT_NAME=createProgram
    -sEXIT_RUNTIME -sINVOKE_RUN=0
    # A world's textures may be of any size, a recording of any length.
    -sALLOW_MEMORY_GROWTH
    "-sEXPORTED_RUNTIME_METHODS=['ENV','FS','callMain']"
    "-sEXPORTED_FUNCTIONS=['_main']")
  page_site_copy(${name}_site ${name} ${name}.js ${name}.wasm)
endfunction()

# Files a page program's link makes, copied to the page's site (the
# target site_target) whenever it is linked anew or a copy is missing.
function(page_site_copy site_target program)
  set(copies)
  foreach(file ${ARGN})
    add_custom_command(OUTPUT ${PAGE_SITE}/${file}
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/${file} ${PAGE_SITE}/${file}
      DEPENDS ${program} VERBATIM)
    list(APPEND copies ${PAGE_SITE}/${file})
  endforeach()
  add_custom_target(${site_target} ALL DEPENDS ${copies})
endfunction()

# The walk, with the shipped world (the demo walk as the recording to
# replay) preloaded into the page's file system.
page_program(render $<TARGET_OBJECTS:renderlib>)
target_link_libraries(render PRIVATE renderlib)
target_link_options(render PRIVATE
  "SHELL:--preload-file ${CMAKE_CURRENT_SOURCE_DIR}/data@/world"
  "SHELL:--preload-file ${CMAKE_CURRENT_SOURCE_DIR}/data/demo.fil@/world/shadow.fil")
set_property(TARGET render APPEND PROPERTY LINK_DEPENDS ${WORLD_FILES})
page_site_copy(render_data_site render render.data)

# A program of the library's users, as it is written for the desktop.
page_program(bounce ${CMAKE_CURRENT_SOURCE_DIR}/examples/bounce.cpp)

# The editor's engine (tools/editor/editor.h): the builder and the checks
# on the program's loaders, called by the page's editor; no frame loop
# runs in it. The shipped world's files wait in /shipped: its tables and
# textures for the worlds it builds, its walls and start to be read back.
add_executable(editor ${EDITOR_SOURCES} $<TARGET_OBJECTS:renderlib>)
set_target_properties(editor PROPERTIES SUFFIX ".js")
target_link_libraries(editor PRIVATE renderlib ymode_web)
target_link_options(editor PRIVATE
  --no-entry -sMODULARIZE -sEXPORT_NAME=createEditor -sALLOW_MEMORY_GROWTH
  "-sEXPORTED_RUNTIME_METHODS=['FS','UTF8ToString','allocateUTF8']"
  "-sEXPORTED_FUNCTIONS=['_editor_build','_editor_check','_editor_texture','_malloc','_free']")
foreach(file trig.dat wall.pcx floor.pcx ceiling.pcx wall.dat render.cfg)
  target_link_options(editor PRIVATE "SHELL:--preload-file ${CMAKE_CURRENT_SOURCE_DIR}/data/${file}@/shipped/${file}")
endforeach()
page_site_copy(editor_site editor editor.js editor.wasm editor.data)

# The page itself: its markup and its scripts, beside the programs.
set(PAGE_FILES index.html page/walk.js page/main.js page/share.js page/kept.js page/capture.js
  favicon.svg page/fit.js page/shell.css page/shell.js page/files.js page/touch.js
  page/edit.js page/editor.js page/editor.css page/editor-engine.js page/editor-files.js page/editor-map.js
  page/editor-plan.js page/editor-worker.js)
foreach(file ${PAGE_FILES})
  configure_file(web/${file} ${PAGE_SITE}/${file} COPYONLY)
endforeach()

# The page's GIF encoder, gifenc (MIT), from the npm registry as
# web/package-lock.json pins it, beside the page's scripts with its licence.
find_program(NPM npm REQUIRED)
set(NPM_DIR ${CMAKE_CURRENT_BINARY_DIR}/npm)
file(MAKE_DIRECTORY ${NPM_DIR})
set(GIFENC ${NPM_DIR}/node_modules/gifenc)
add_custom_command(
  OUTPUT ${GIFENC}/dist/gifenc.esm.js ${GIFENC}/LICENSE.md
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/web/package.json
          ${CMAKE_CURRENT_SOURCE_DIR}/web/package-lock.json ${NPM_DIR}
  COMMAND ${NPM} ci --ignore-scripts --no-audit --no-fund --prefer-offline --loglevel=error
  WORKING_DIRECTORY ${NPM_DIR}
  DEPENDS web/package.json web/package-lock.json
  COMMENT "npm ci: the page's GIF encoder")
set(GIFENC_COPIES ${PAGE_SITE}/page/gifenc.esm.js ${PAGE_SITE}/page/gifenc.esm.js.map
    ${PAGE_SITE}/page/gifenc.LICENSE.md)
add_custom_command(
  OUTPUT ${GIFENC_COPIES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PAGE_SITE}/page
  COMMAND ${CMAKE_COMMAND} -E copy ${GIFENC}/dist/gifenc.esm.js ${GIFENC}/dist/gifenc.esm.js.map
          ${PAGE_SITE}/page
  COMMAND ${CMAKE_COMMAND} -E copy ${GIFENC}/LICENSE.md ${PAGE_SITE}/page/gifenc.LICENSE.md
  DEPENDS ${GIFENC}/dist/gifenc.esm.js ${GIFENC}/LICENSE.md)
add_custom_target(page_packages ALL DEPENDS ${GIFENC_COPIES})
