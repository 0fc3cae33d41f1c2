cmake_minimum_required(VERSION 3.25)
# Configures a host project that adds the tree as a subdirectory; the configure run (and
# the layer check at its end) must pass.
#   cmake -DHOST=<dir> -DROOT=<tree> -DWORK=<dir> -DGENERATOR=<name> -DCXX=<compiler> -P RunAsSubdirectory.cmake
file(REMOVE_RECURSE "${WORK}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${HOST}" -B "${WORK}" -G "${GENERATOR}" -DCMAKE_CXX_COMPILER=${CXX}
          -DKYMAR_ROOT=${ROOT} -DKYMAR_TESTS=OFF
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE "${WORK}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The tree did not configure as a subdirectory:\n${output}")
endif()
