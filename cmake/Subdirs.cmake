# tabrin_add_subfolders(): adds every direct subfolder of the calling folder that has a
# CMakeLists.txt, in name order, so that new areas need no edit of a shared file.
macro(tabrin_add_subfolders)
  file(GLOB _tabrin_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _tabrin_children)
  foreach(_child ${_tabrin_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()
