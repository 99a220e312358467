# Reads programs/family.txt, the one table of the programs: TESK_PROGRAMS lists their names in
# table order, and the interface library tesk_family carries include/family.h with the rows,
# written as C++ into family_rows.inc.
set(family_file ${CMAKE_CURRENT_LIST_DIR}/family.txt)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${family_file})

file(STRINGS ${family_file} family_lines)
set(TESK_PROGRAMS "")
set(family_rows "// Written by CMake from programs/family.txt: edit that file, not this one.\n")
foreach(line IN LISTS family_lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^([a-z_][a-z0-9_]*)[ \t]+([0-9]+)[ \t]+([0-9]+)[ \t]+([0-2])[ \t]+([a-z_][a-z0-9_]*)$")
    message(FATAL_ERROR "${family_file}: \"${line}\" is not a row of program, vertices, faces, maps (0 to 2) "
                        "and pixel rule")
  endif()
  if(CMAKE_MATCH_1 IN_LIST TESK_PROGRAMS)
    message(FATAL_ERROR "${family_file}: ${CMAKE_MATCH_1} has two rows")
  endif()
  list(APPEND TESK_PROGRAMS ${CMAKE_MATCH_1})
  string(APPEND family_rows
         "{\"${CMAKE_MATCH_1}\", ${CMAKE_MATCH_2}, ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}, pixel_rule::${CMAKE_MATCH_5}},\n")
endforeach()
if(NOT TESK_PROGRAMS)
  message(FATAL_ERROR "${family_file}: no program")
endif()

# Written only when the rows change, so that touching the table rebuilds only what reads it.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/family_rows.inc CONTENT "${family_rows}" @ONLY)

add_library(tesk_family INTERFACE)
target_include_directories(tesk_family INTERFACE ${CMAKE_SOURCE_DIR}/include ${CMAKE_BINARY_DIR}/generated)
