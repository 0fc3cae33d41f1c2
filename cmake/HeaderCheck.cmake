# Every header of the tree compiles on its own: one translation unit per header, holding
# nothing but its #include. Batched builds (KYMAR_UNITY) hide a header that leans on what
# an earlier file of its batch included; this target finds it at once.
option(KYMAR_HEADER_CHECK "Compile every header of the tree alone" OFF)
if(NOT KYMAR_HEADER_CHECK)
  return()
endif()

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets DBus Network PrintSupport)
find_package(Qt6 QUIET COMPONENTS Multimedia)
set(_kymar_header_units "")
foreach(layer platform base framework tabulon controls calc hardware app)
  file(GLOB_RECURSE _kymar_headers CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/${layer}/*.h")
  foreach(header IN LISTS _kymar_headers)
    if(header MATCHES "(^|/)(tests|fuzz)/")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${header}" unit)
    set(unit "${CMAKE_BINARY_DIR}/header_check/${unit}.cpp")
    # Written only when it changes, so that a new configure run compiles nothing again.
    file(CONFIGURE OUTPUT "${unit}" CONTENT "#include \"${header}\"\n")
    list(APPEND _kymar_header_units "${unit}")
  endforeach()
endforeach()
add_library(kymar_header_check OBJECT ${_kymar_header_units})
set_target_properties(kymar_header_check PROPERTIES UNITY_BUILD OFF)
target_include_directories(kymar_header_check PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(kymar_header_check PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets Qt6::DBus Qt6::Network
                                                 Qt6::PrintSupport)
if(TARGET Qt6::Multimedia)
  target_link_libraries(kymar_header_check PRIVATE Qt6::Multimedia)
endif()
