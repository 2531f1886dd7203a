# orrivane_layer(<target> <folder> [deps...])
# One static library per layer, its sources globbed from the folder, so that
# adding a file needs no build edit. A layer with no sources yet is an
# interface library that still carries its dependencies.
function(orrivane_layer target folder)
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC ${ARGN})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
endfunction()
