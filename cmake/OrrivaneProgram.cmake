# orrivane_program(<library> <executable> <main source> [deps...])
# A program's forms and routines, globbed recursively from the calling
# folder, become a library that its tests link; the executable is that
# library plus its main. Headers are listed too, so that moc sees classes
# declared in a header alone. Both executables land in one folder (bin/),
# where they find each other and the help database.
function(orrivane_program library executable main)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${main})
  add_library(${library} STATIC ${sources})
  target_link_libraries(${library} PUBLIC ${ARGN})
  set_target_properties(${library} PROPERTIES AUTOMOC ON)
  add_executable(${executable} ${main})
  target_link_libraries(${executable} PRIVATE ${library})
  set_target_properties(${executable} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()
