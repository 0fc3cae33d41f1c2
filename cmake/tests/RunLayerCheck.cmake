cmake_minimum_required(VERSION 3.25)
# Configures the fixture tree once per case: the correct tree passes, each wrong link
# fails with a message that names both targets.
#   cmake -DFIXTURE=<dir> -DWORK=<dir> -DGENERATOR=<name> -DCXX=<compiler> -P RunLayerCheck.cmake
set(cases
  "correct|"
  "platform_links_base|kymar_platform_wrong .*links kymar_base_lib"
  "base_links_framework|kymar_base_wrong .*links kymar_framework_lib"
  "base_links_qt|kymar_base_wrong .*links Qt6::Core"
  "interfaces_link_base|kymar_framework_interfaces .*links kymar_base_lib"
  "undeclared_folder|kymar_extra_lib lies in extra/"
  "frontends_link_driver|kymar_frontends_wrong .*links kymar_driver_lib"
  "frontends_link_controls|kymar_frontends_wrong .*links kymar_controls_lib"
  "adjusters_link_controls|kymar_adjusters_wrong .*links kymar_controls_lib"
  "calc_links_app|kymar_calc_wrong .*links kymar_app_lib"
  "data_interfaces_link_app|kymar_data_interfaces .*links kymar_app_lib")
set(failed "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(LENGTH parts count)
  set(expected "")
  if(count GREATER 1)
    list(GET parts 1 expected)
  endif()
  file(REMOVE_RECURSE "${WORK}/${name}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${FIXTURE}" -B "${WORK}/${name}" -G "${GENERATOR}" -DCMAKE_CXX_COMPILER=${CXX}
            -DLAYER_CASE=${name}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      list(APPEND failed "${name}: the correct tree did not configure:\n${output}")
    endif()
  elseif(result EQUAL 0)
    list(APPEND failed "${name}: configure passed")
  elseif(NOT flat MATCHES "${expected}")
    list(APPEND failed "${name}: the message does not name both targets:\n${output}")
  endif()
endforeach()
if(failed)
  list(JOIN failed "\n" text)
  message(FATAL_ERROR "${text}")
endif()
