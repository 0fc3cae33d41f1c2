include_guard(GLOBAL)
# The layer rule, checked when the build is configured.
#
# Every top-level folder holding targets is a layer and says in its CMakeLists.txt what it
# may link; a folder deeper down may be a layer of its own (FOLDER, relative to the top):
#
#   kymar_layer(base MAY_LINK platform interfaces)
#   kymar_layer(platform QT)                 # may link Qt itself
#   kymar_layer(interfaces FOLDER framework/interfaces MAY_LINK platform)
#
# A target belongs to the layer of the deepest declared folder holding its CMakeLists.txt.
# At the end of the configure run every target of the tree is walked, and configure fails
# when a target (tests included: they fake what lies above) links a target of a layer that
# its own layer does not list, a target of a layer not below its own (whatever the listing
# says), or Qt while its layer is below app/ and not platform/. Targets of a folder that
# declares no layer fail too, so the check covers the tree as it grows. Only direct links
# are looked at: each target answers for its own.

# Folders are read relative to the tree's own top, which is not the top of the build when
# another project adds the tree as a subdirectory.
set_property(GLOBAL PROPERTY KYMAR_LAYER_ROOT "${PROJECT_SOURCE_DIR}")

# The layers bottom-up; folders of one rank are siblings. Of the hardware layers the driver
# makes and drives the front ends, and both share the unit's interfaces below them. The
# adjusters sit below the controls, so that the front ends' settings models keep their
# values in them without linking a control. The macros (app/macros) sit below the rest of
# the application: they need only the framework's messages and the window layer, the
# documents reach them through the services the program's start-up fills, and the editing
# layer implements their block conditions over their header-only interfaces.
set(KYMAR_LAYER_RANKS
  "platform=0;interfaces=1;base=2;framework=3;tabulon=4;adjusters=4;controls=5;calc=5;unit=5;frontends=6;driver=7;macros=8;app=9;modules=10;bench=11")
# Qt may be linked directly only from platform/ and from this rank (app/) on.
set(KYMAR_LAYER_QT_FROM_RANK 9)

# kymar_layer(<name> [FOLDER <folder>] [MAY_LINK <layer>...] [QT])
function(kymar_layer name)
  cmake_parse_arguments(ARG "QT" "FOLDER" "MAY_LINK" ${ARGN})
  if(NOT ARG_FOLDER)
    set(ARG_FOLDER ${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY KYMAR_LAYER_FOLDERS "${ARG_FOLDER}=${name}")
  set_property(GLOBAL PROPERTY KYMAR_LAYER_MAY_LINK_${name} ${ARG_MAY_LINK})
  set_property(GLOBAL PROPERTY KYMAR_LAYER_QT_${name} ${ARG_QT})
endfunction()

function(_kymar_layer_rank layer out)
  set(rank "")
  foreach(entry IN LISTS KYMAR_LAYER_RANKS)
    if(entry MATCHES "^${layer}=([0-9]+)$")
      set(rank ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} "${rank}" PARENT_SCOPE)
endfunction()

# The layer of the target: that of the deepest declared folder holding its CMakeLists.txt;
# for a folder without one, "?" and the top-level folder; empty for the top folder itself.
function(_kymar_target_layer target out)
  get_target_property(dir ${target} SOURCE_DIR)
  get_property(root GLOBAL PROPERTY KYMAR_LAYER_ROOT)
  file(RELATIVE_PATH relative "${root}" "${dir}")
  if(relative STREQUAL "")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  get_property(folders GLOBAL PROPERTY KYMAR_LAYER_FOLDERS)
  set(layer "")
  set(depth -1)
  foreach(entry IN LISTS folders)
    string(REGEX MATCH "^([^=]+)=(.+)$" ignored "${entry}")
    set(folder "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    string(LENGTH "${folder}" length)
    if((relative STREQUAL folder OR relative MATCHES "^${folder}/") AND length GREATER depth)
      set(layer "${name}")
      set(depth ${length})
    endif()
  endforeach()
  if(layer STREQUAL "")
    string(REGEX REPLACE "/.*" "" top "${relative}")
    set(layer "?${top}")
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

function(_kymar_targets_of_directory dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    _kymar_targets_of_directory("${child}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(_kymar_is_qt item out)
  if(item MATCHES "^Qt[0-9]*::" OR item MATCHES "(^|[-/])(lib)?Qt[0-9]+[A-Z][A-Za-z]*($|\\.so|\\.a)")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The names a target links directly: its own and its interface's, without the markers
# CMake adds and with $<LINK_ONLY:...> unwrapped.
function(_kymar_direct_links target out)
  get_target_property(type ${target} TYPE)
  set(items "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(own ${target} LINK_LIBRARIES)
    if(own)
      list(APPEND items ${own})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND items ${interface})
  endif()
  set(names "")
  foreach(item IN LISTS items)
    if(item MATCHES "^::@")
      continue()
    endif()
    if(item MATCHES "^\\$<LINK_ONLY:([^$<>]+)>$")
      set(item "${CMAKE_MATCH_1}")
    endif()
    list(APPEND names "${item}")
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(_kymar_check_layers)
  get_property(root GLOBAL PROPERTY KYMAR_LAYER_ROOT)
  _kymar_targets_of_directory("${root}" targets)
  set(faults "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY" OR type STREQUAL "GLOBAL_TARGET")
      continue()
    endif()
    _kymar_target_layer(${target} layer)
    if(layer STREQUAL "")
      continue() # the top folder's own targets
    endif()
    if(layer MATCHES "^[?](.*)")
      list(APPEND faults "${target} lies in ${CMAKE_MATCH_1}/, which is no layer: give ${CMAKE_MATCH_1}/CMakeLists.txt a kymar_layer() line")
      continue()
    endif()
    _kymar_layer_rank(${layer} rank)
    if(rank STREQUAL "")
      list(APPEND faults "${target} lies in layer ${layer}, which has no rank in cmake/LayerCheck.cmake")
      continue()
    endif()
    get_property(mayLink GLOBAL PROPERTY KYMAR_LAYER_MAY_LINK_${layer})
    get_property(mayLinkQt GLOBAL PROPERTY KYMAR_LAYER_QT_${layer})
    _kymar_direct_links(${target} links)
    foreach(link IN LISTS links)
      _kymar_is_qt("${link}" qt)
      if(qt)
        if(NOT mayLinkQt OR (NOT layer STREQUAL "platform" AND rank LESS KYMAR_LAYER_QT_FROM_RANK))
          list(APPEND faults "${target} (layer ${layer}) links ${link}: below app/ only platform/ links Qt")
        endif()
        continue()
      endif()
      if(NOT TARGET "${link}")
        continue() # a system library or a linker option
      endif()
      get_target_property(aliased "${link}" ALIASED_TARGET)
      if(aliased)
        set(link "${aliased}")
      endif()
      get_target_property(imported "${link}" IMPORTED)
      if(imported)
        continue() # a package of the system
      endif()
      _kymar_target_layer("${link}" linkLayer)
      if(linkLayer STREQUAL layer OR linkLayer STREQUAL "" OR linkLayer MATCHES "^[?]")
        continue() # the same layer; a folder without one is reported for its own targets
      endif()
      _kymar_layer_rank("${linkLayer}" linkRank)
      if(linkRank STREQUAL "" OR NOT linkRank LESS rank)
        list(APPEND faults "${target} (layer ${layer}) links ${link} (layer ${linkLayer}), which is not below it")
      elseif(NOT linkLayer IN_LIST mayLink)
        list(APPEND faults "${target} (layer ${layer}) links ${link} (layer ${linkLayer}), which layer ${layer} does not list")
      endif()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "The layer rule is broken:\n  ${text}\n")
  endif()
endfunction()

# Runs once the whole tree is configured.
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" ID kymar_layer_check CALL _kymar_check_layers)
