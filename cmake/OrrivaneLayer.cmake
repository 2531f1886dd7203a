# orrivane_layer(<target> <folder> [deps...])
# One static library per layer, its sources globbed recursively from the
# folder, so that a file added to any subfolder is built without a build edit
# and can never drop out silently. A layer with no sources yet is an
# interface library that still carries its dependencies.
function(orrivane_layer target folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC ${ARGN})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
endfunction()
