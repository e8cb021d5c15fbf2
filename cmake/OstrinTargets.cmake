# Library targets of the source folders.
#
# Every folder under src/engine/ with a CMakeLists.txt is one static library,
# ostrin_engine_<folder> (a nested folder such as assets/build: ostrin_engine_assets_build).
# Its CMakeLists.txt is one call that says what the folder's code uses:
#
#   ostrin_engine_folder(PUBLIC core scene PRIVATE app)
#
# PUBLIC: what the folder's headers include (its users see it too); PRIVATE: what only
# its .cpp files include. Engine folders are named by their path below src/engine/, other
# items (Threads::Threads, CURL::libcurl) are passed on as they are. TOOL marks a folder
# that the runtime does not carry (the package builder): it stays out of ostrin_engine.
#
# A target's headers are reachable only through its own include root, so a file that
# includes a header of a folder its target does not link fails to compile; and each
# library is linked whole, with nothing but what it declares, into a small check program
# (<target>_layer_check), so code that calls into a folder it does not depend on fails to
# link. Sources and headers are globbed: adding a file needs no CMake edit.

# Makes <root>/<relative> a folder of links to what <folder> holds, leaving out its
# sub-folders that are targets of their own.
function(ostrin_mirror_folder root relative folder)
  set(mirror ${root}/${relative})
  file(MAKE_DIRECTORY ${mirror})
  # Listing with CONFIGURE_DEPENDS: a new header re-runs the configuration, which links it.
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${folder}/*)
  foreach(entry IN LISTS entries)
    get_filename_component(name ${entry} NAME)
    if(name STREQUAL "CMakeLists.txt" OR (IS_DIRECTORY ${entry} AND EXISTS ${entry}/CMakeLists.txt))
      continue()
    endif()
    if(NOT IS_SYMLINK ${mirror}/${name})
      file(CREATE_LINK ${entry} ${mirror}/${name} SYMBOLIC)
    endif()
  endforeach()
endfunction()

# The .cpp files of a folder and its sub-folders, leaving out sub-folders that are
# targets of their own.
function(ostrin_folder_sources out folder)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h)
  file(GLOB_RECURSE owners CONFIGURE_DEPENDS ${folder}/*/CMakeLists.txt)
  foreach(owner IN LISTS owners)
    get_filename_component(owned ${owner} DIRECTORY)
    list(FILTER found EXCLUDE REGEX "^${owned}/")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# A library of the given folders (paths below src/) with its own include root.
function(ostrin_folder_library target)
  cmake_parse_arguments(L "" "" "FOLDERS" ${ARGN})
  set(sources)
  foreach(folder IN LISTS L_FOLDERS)
    ostrin_folder_sources(found ${CMAKE_SOURCE_DIR}/src/${folder})
    list(APPEND sources ${found})
  endforeach()
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  foreach(folder IN LISTS L_FOLDERS)
    ostrin_mirror_folder(${root} ${folder} ${CMAKE_SOURCE_DIR}/src/${folder})
  endforeach()
  if(compiled)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${root})
  else()
    add_library(${target} INTERFACE ${sources})
    target_include_directories(${target} INTERFACE ${root})
  endif()
endfunction()

# Engine folders by their path below src/engine/ become their targets.
function(ostrin_engine_targets out)
  set(targets)
  foreach(item IN LISTS ARGN)
    if(EXISTS ${CMAKE_SOURCE_DIR}/src/engine/${item}/CMakeLists.txt)
      string(REPLACE "/" "_" name ${item})
      list(APPEND targets ostrin_engine_${name})
    else()
      list(APPEND targets ${item})
    endif()
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(ostrin_engine_folder)
  cmake_parse_arguments(F "TOOL" "" "PUBLIC;PRIVATE" ${ARGN})
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/src/engine ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" name ${relative})
  set(target ostrin_engine_${name})
  ostrin_folder_library(${target} FOLDERS engine/${relative})
  ostrin_engine_targets(public ${F_PUBLIC})
  ostrin_engine_targets(private ${F_PRIVATE})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${target} INTERFACE ${public} ${private})
  else()
    target_link_libraries(${target} PUBLIC ${public} PRIVATE ${private})
  endif()
  if(NOT F_TOOL)
    set_property(GLOBAL APPEND PROPERTY OSTRIN_ENGINE_RUNTIME ${target})
  endif()
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    set(main ${CMAKE_BINARY_DIR}/layer_check_main.cpp)
    if(NOT EXISTS ${main})
      file(WRITE ${main} "int main() { return 0; }\n")
    endif()
    add_executable(${target}_layer_check ${main})
    target_link_libraries(${target}_layer_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
  endif()
endfunction()

# A code library: a shared object that the code runtime loads from bytes. It links no
# engine code of its own; its engine symbols resolve against the host that loads it.
function(ostrin_code_library target)
  add_library(${target} MODULE ${ARGN})
  target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:ostrin_engine,INTERFACE_INCLUDE_DIRECTORIES>)
  set_target_properties(${target} PROPERTIES PREFIX "")
endfunction()

# An executable that loads code libraries: it carries the whole engine and exports its
# symbols, so that a library finds every engine function it calls.
function(ostrin_code_host target)
  get_property(runtime GLOBAL PROPERTY OSTRIN_ENGINE_RUNTIME)
  set(archives)
  foreach(library IN LISTS runtime)
    get_target_property(type ${library} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND archives $<TARGET_FILE:${library}>)
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  target_link_libraries(${target} PRIVATE ostrin_engine)
  target_link_options(${target} PRIVATE "LINKER:--whole-archive" ${archives} "LINKER:--no-whole-archive")
endfunction()
