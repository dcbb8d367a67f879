# The layering table and the `layering` test.
#
# vw_write_layering_table() runs once every target exists. For every library and program built from
# src/<folder>/ it writes one line: the target, its folder, the project libraries it links
# (directly or through others: its link closure) and its source files. tools/check_layering.py reads
# the table and refuses an include of a header whose library is outside the including file's
# closure, so the links written in the CMakeLists are the only statement of the layers.

# The vw_ libraries that <target> links, directly or through others.
function(_vw_link_closure target out)
  set(result)
  set(queue)
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(deps ${target} ${property})
    if(deps)
      list(APPEND queue ${deps})
    endif()
  endforeach()
  while(queue)
    list(POP_FRONT queue item)
    # A static library's private links appear in its interface as $<LINK_ONLY:name>.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(NOT TARGET ${item} OR item IN_LIST result OR NOT item MATCHES "^vw_")
      continue()
    endif()
    get_target_property(type ${item} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    list(APPEND result ${item})
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(deps ${item} ${property})
      if(deps)
        list(APPEND queue ${deps})
      endif()
    endforeach()
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(vw_write_layering_table file)
  set(lines "# target<TAB>folder<TAB>linked project libraries<TAB>sources (written by cmake/VwLayering.cmake)\n")
  set(src_root ${CMAKE_SOURCE_DIR}/src)
  foreach(comp IN LISTS VW_COMPONENTS)
    set(dir ${src_root}/${comp})
    if(NOT EXISTS ${dir}/CMakeLists.txt)
      continue()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      set(own)
      foreach(source IN LISTS sources)
        get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
        file(RELATIVE_PATH relative ${src_root} ${path})
        # Tools built beside a component (font and icon makers) live outside src/.
        if(NOT relative MATCHES "^\\.\\./")
          list(APPEND own ${relative})
        endif()
      endforeach()
      if(NOT own)
        continue()
      endif()
      _vw_link_closure(${target} closure)
      list(JOIN closure " " closure_text)
      list(JOIN own " " own_text)
      string(APPEND lines "${target}\t${comp}\t${closure_text}\t${own_text}\n")
    endforeach()
  endforeach()
  file(WRITE ${file}.new "${lines}")
  file(COPY_FILE ${file}.new ${file} ONLY_IF_DIFFERENT)
  file(REMOVE ${file}.new)
endfunction()

# The `layering` test: tools/check_layering.py over src/ with the table of this build.
function(vw_add_layering_test)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(table ${CMAKE_BINARY_DIR}/layering.tsv)
  vw_write_layering_table(${table})
  add_test(NAME layering
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/check_layering.py
            --table ${table} --src ${CMAKE_SOURCE_DIR}/src)
  # The check itself, on lines planted in a tree of its own.
  add_test(NAME layering.planted
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/check_layering_test.py)
endfunction()
