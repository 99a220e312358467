# The files of a scene folder the page needs: phong.cfg and the object, picture and palette it
# names, read as the programs read them (the leading letters, digits and full stops of lines 2 to
# 4, at most 12). Nothing else in the folder (a user's screenshots, capture folders) goes into
# the page. Included by web/CMakeLists.txt; run as a script with -DSCENE=FOLDER it prints the list,
# for the tests.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)  # the project's policies: a list keeps its empty lines
endif()

function(tesk_scene_files folder out)
  set(files "")
  if(EXISTS ${folder}/phong.cfg)
    list(APPEND files phong.cfg)
    file(READ ${folder}/phong.cfg config)
    string(REPLACE "\r" "" config "${config}")
    string(REPLACE ";" "," config "${config}")
    string(REPLACE "\n" ";" lines "${config}")
    list(LENGTH lines count)
    foreach(i RANGE 1 3)
      if(i LESS count)
        list(GET lines ${i} line)
        set(name "")
        if(line MATCHES "^[A-Za-z0-9.]+")
          string(SUBSTRING "${CMAKE_MATCH_0}" 0 12 name)
        endif()
        if(NOT name STREQUAL "" AND NOT IS_DIRECTORY ${folder}/${name} AND EXISTS ${folder}/${name})
          list(APPEND files ${name})
        endif()
      endif()
    endforeach()
    list(REMOVE_DUPLICATES files)
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED SCENE)
  tesk_scene_files(${SCENE} files)
  list(JOIN files " " files)
  message("${files}")
endif()
