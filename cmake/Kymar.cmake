# Helpers shared by every directory of the build.
include(${CMAKE_CURRENT_LIST_DIR}/LayerCheck.cmake)

# Warnings are errors in the trees of scripts/test.sh (g++ and clang alike); a tree of one's
# own may leave them warnings.
option(KYMAR_WERROR "Treat compiler warnings as errors" OFF)
if(KYMAR_WERROR)
  add_compile_options(-Werror)
endif()

# The longest a fuzz target runs as a test, in seconds; 0 keeps each target's own time.
# scripts/test.sh lowers it on small machines.
set(KYMAR_FUZZ_SECONDS 0 CACHE STRING "Upper bound of each fuzz target's run, in seconds (0: the target's own)")

# The trees of the set-up and test scripts compile each library's sources in batches (one
# translation unit per few files): on a two-core machine that is most of the build's time.
# File-local names must then differ between the files of one library.
# With it the test programs' sources are batched too, KYMAR_TEST_BATCH files at a time (see
# _kymar_test_batches); names local to one file must then differ between the files of one test
# program, whatever their batch (the test cmake.test_local_names names any two that do not).
option(KYMAR_UNITY "Compile the libraries' and the test programs' sources in batches" OFF)
set(KYMAR_TEST_BATCH 8 CACHE STRING "Sources of a test program per batch with KYMAR_UNITY")
if(KYMAR_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ takes a batched source file for a header and warns of file-local types in its classes.
  add_compile_options(-Wno-subobject-linkage)
endif()

# kymar_library(<name> SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
# A static, position-independent library; includes are rooted at the top of the tree.
function(kymar_library name)
  cmake_parse_arguments(ARG "INTERFACE" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  if(ARG_INTERFACE OR NOT ARG_SOURCES)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_PUBLIC_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${KYMAR_UNITY} UNITY_BUILD_BATCH_SIZE 8)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
endfunction()

# The tests' translation units spend most of their time in GoogleTest's and GoogleMock's own
# headers (three quarters of their lines); with KYMAR_PCH every test program reuses one
# precompiled copy of them, made by kymar_test_pch. A test source still includes them itself.
# Every test and the precompiled header are compiled position-independent (-fPIC): Qt asks
# that of its users, and a precompiled header is only taken by units compiled alike.
option(KYMAR_PCH "Compile the tests against one precompiled GoogleTest and GoogleMock header" OFF)
# Options for the test programs' own sources only, after the build type's: scripts/test.sh
# compiles them with -O1 in its Release tree, where -O3 on GoogleTest's assertions would double
# the tree's build for nothing the tests check; the libraries under test keep the build type's.
set(KYMAR_TEST_OPTIONS "" CACHE STRING "Compile options of the test programs' own sources (e.g. -O1)")
function(_kymar_test_pch name)
  if(NOT KYMAR_PCH)
    return()
  endif()
  if(NOT TARGET kymar_test_pch)
    set(unit ${CMAKE_BINARY_DIR}/kymar_test_pch.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "// The precompiled header of the tests (KYMAR_PCH).\n")
    add_library(kymar_test_pch STATIC ${unit})
    target_link_libraries(kymar_test_pch PRIVATE GTest::gtest GTest::gmock)
    target_compile_options(kymar_test_pch PRIVATE -fPIC ${KYMAR_TEST_OPTIONS})
    target_precompile_headers(kymar_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # Without its time stamp the header is the same bytes in every clone, for the cache.
      target_compile_options(kymar_test_pch PRIVATE -Xclang -fno-pch-timestamp)
    endif()
  endif()
  target_compile_options(${name} PRIVATE -fPIC)
  if(CCACHE_PROGRAM)
    # The compiler cache serves units that use a precompiled header only when told to.
    set_target_properties(kymar_test_pch ${name} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;${CCACHE_PROGRAM}")
  endif()
  target_precompile_headers(${name} REUSE_FROM kymar_test_pch)
endfunction()

# What every test program's own sources are compiled with (the replay programs of the fuzz
# targets outside the fuzz tree too, which are tests as well).
function(_kymar_test_options name)
  target_compile_options(${name} PRIVATE ${KYMAR_TEST_OPTIONS})
  if((KYMAR_PCH OR KYMAR_TEST_OPTIONS) AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # With GoogleTest's headers first, or at -O1, g++ 12 inlines libstdc++'s string copies
    # differently and warns falsely inside them (as with -Wrestrict, in the top CMakeLists.txt).
    target_compile_options(${name} PRIVATE -Wno-stringop-overflow -Wno-array-bounds)
  endif()
endfunction()
function(_kymar_test_flags name)
  _kymar_test_options(${name})
  _kymar_test_pch(${name})
endfunction()

# ctest runs each GoogleTest case as a test of its own (`ctest -R Suite.Case`), in a process of
# its own; with KYMAR_CTEST_PER_PROGRAM each test program is one ctest test that runs all its
# cases in one process, which spares a small machine the start of thousands of processes
# (scripts/test.sh). A program whose cases need a fresh process each says EACH_CASE_ALONE.
option(KYMAR_CTEST_PER_PROGRAM "Register each test program with ctest as one test" OFF)

# With KYMAR_UNITY a test program's sources are compiled in batches of at most KYMAR_TEST_BATCH
# files, each batch one generated unit that includes them in the order given. A file with a
# `using namespace` at its top would change what the names of every file after it in its batch
# mean, so each batch holds at most one such file, and last; a file whose source property
# SKIP_UNITY_BUILD_INCLUSION (or options of its own) is set is compiled alone. Sets <out> to
# the units to compile.
function(_kymar_test_batches name out)
  set(plain "")
  set(leaky "")
  set(alone "")
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE)
    # As in CMake's own batches: a file with options of its own is compiled alone.
    set(skip OFF)
    foreach(property SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value ${source} ${property})
      if(value)
        set(skip ON)
      endif()
    endforeach()
    if(skip OR NOT EXISTS ${path})
      list(APPEND alone ${source})
      continue()
    endif()
    file(STRINGS ${path} directives REGEX "^using namespace ")
    if(directives)
      list(APPEND leaky ${path})
    else()
      list(APPEND plain ${path})
    endif()
  endforeach()
  list(LENGTH plain plain_count)
  list(LENGTH leaky leaky_count)
  math(EXPR count "${plain_count} + ${leaky_count}")
  math(EXPR batches "(${count} + ${KYMAR_TEST_BATCH} - 1) / ${KYMAR_TEST_BATCH}")
  if(batches LESS leaky_count)
    set(batches ${leaky_count})
  endif()
  set(units ${alone})
  set(next 0)
  set(index 0)
  while(index LESS batches)
    # The plain files spread evenly over the batches, then the batch's one leaky file.
    math(EXPR end "(${index} + 1) * ${plain_count} / ${batches}")
    set(content "// Batch ${index} of the test program ${name} (KYMAR_UNITY, written by kymar_test).\n")
    while(next LESS end)
      list(GET plain ${next} path)
      string(APPEND content "#include \"${path}\"\n")
      math(EXPR next "${next} + 1")
    endwhile()
    if(index LESS leaky_count)
      list(GET leaky ${index} path)
      string(APPEND content "#include \"${path}\"\n")
    endif()
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/${name}_batches/batch_${index}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "${content}")
    list(APPEND units ${unit})
    math(EXPR index "${index} + 1")
  endwhile()
  set(${out} ${units} PARENT_SCOPE)
endfunction()

# kymar_test(<name> SOURCES ... DEPS ... [EACH_CASE_ALONE] [THREADS])
# A GoogleTest program registered with CTest, run headless with its own HOME and XDG folders.
# THREADS puts a program whose code runs on threads of its own into the thread-sanitizer
# tree's set beside the driver's tests (ctest label "threads").
# A test that needs a path of the tree defines it on its own target: a path in every test's
# command line would keep the compiler cache from serving one clone's tests to another.
function(kymar_test name)
  if(NOT KYMAR_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "EACH_CASE_ALONE;THREADS" "" "SOURCES;DEPS" ${ARGN})
  # The window tests' common main part (their application object) is compiled once for all.
  set(ui_main ${PROJECT_SOURCE_DIR}/platform/ui/tests/UiTestMain.cpp)
  set(sources "")
  set(shared "")
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(path ${source} ABSOLUTE)
    if(path STREQUAL ui_main)
      if(NOT TARGET kymar_ui_test_main)
        add_library(kymar_ui_test_main OBJECT ${ui_main})
        target_link_libraries(kymar_ui_test_main PRIVATE kymar_platform_ui GTest::gtest)
        _kymar_test_flags(kymar_ui_test_main)
      endif()
      list(APPEND shared kymar_ui_test_main)
    else()
      list(APPEND sources ${source})
    endif()
  endforeach()
  # What cmake/tests/LocalNames.py reads to find names two of the program's files both define.
  set(listing "${name}")
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE)
    string(APPEND listing "\n${path}")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/test_sources/${name}.txt CONTENT "${listing}\n")
  set_property(GLOBAL APPEND PROPERTY KYMAR_TEST_SOURCE_LISTS ${CMAKE_BINARY_DIR}/test_sources/${name}.txt)
  if(KYMAR_UNITY)
    _kymar_test_batches(${name} sources ${sources})
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${shared} ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  _kymar_test_flags(${name})
  if(KYMAR_CTEST_PER_PROGRAM AND NOT ARG_EACH_CASE_ALONE)
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  else()
    include(GoogleTest)
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  if(KYMAR_TSAN AND CMAKE_CURRENT_SOURCE_DIR MATCHES "^${PROJECT_SOURCE_DIR}/hardware/driver(/|$)")
    add_dependencies(tsan_tests ${name})
  elseif(KYMAR_TSAN AND ARG_THREADS)
    add_dependencies(tsan_tests ${name})
    if(KYMAR_CTEST_PER_PROGRAM AND NOT ARG_EACH_CASE_ALONE)
      set_tests_properties(${name} PROPERTIES LABELS threads)
    endif()
  endif()
endfunction()

# kymar_fuzzer(<name> SOURCES ... DEPS ... [SECONDS n] [CORPUS dir])
# With KYMAR_FUZZ (clang) a libFuzzer target run for a bounded time as a test (at most
# KYMAR_FUZZ_SECONDS when that is set); otherwise the same entry point is linked with a
# driver that replays the corpus. In the fuzz tree only the fuzz targets link the fuzzer
# runtime; the tests beside them link plain AddressSanitizer and UndefinedBehaviorSanitizer.
function(kymar_fuzzer name)
  if(NOT KYMAR_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SECONDS;CORPUS" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 30)
  endif()
  if(KYMAR_FUZZ_SECONDS GREATER 0 AND ARG_SECONDS GREATER KYMAR_FUZZ_SECONDS)
    set(ARG_SECONDS ${KYMAR_FUZZ_SECONDS})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzzers ${name})
  set(work ${CMAKE_BINARY_DIR}/fuzz/${name}.corpus)
  if(KYMAR_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    add_test(NAME fuzz.${name}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
              sh -c "mkdir -p '${work}' && exec '$<TARGET_FILE:${name}>' -max_total_time=${ARG_SECONDS} -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 '${work}' ${ARG_CORPUS}")
  else()
    # One replay driver, compiled once, for every target.
    if(NOT TARGET kymar_fuzz_replay_main)
      add_library(kymar_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/platform/fuzz/ReplayMain.cpp)
      _kymar_test_options(kymar_fuzz_replay_main)
    endif()
    _kymar_test_options(${name})
    target_link_libraries(${name} PRIVATE kymar_fuzz_replay_main)
    # The thread-sanitizer tree runs threaded tests only.
    if(NOT KYMAR_TSAN)
      add_test(NAME fuzz_replay.${name} COMMAND ${name} ${ARG_CORPUS})
    endif()
  endif()
endfunction()

# Adds every subdirectory of the current directory that has a CMakeLists.txt, in name order.
macro(kymar_add_subdirectories)
  file(GLOB _kymar_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _kymar_children)
  foreach(_child IN LISTS _kymar_children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()

# kymar_benchmark(<name> SOURCES ... DEPS ...): a Google Benchmark program in bench/.
function(kymar_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# kymar_module(<name> SOURCES ... [DEPS ...] [FOLDER <run-tree folder>] [OUTPUT_DIRECTORY <dir>]
#              [FILE_NAME <base name>] [EXTENSION kyxmod|kelsys] [VERSION_TABLE <key> <value> ...])
# An extension module: the shared library "<FILE_NAME or name>.kyxmod" in the run tree's
# "Modules" folder, or in the FOLDER of the run tree or the OUTPUT_DIRECTORY given. Its version
# table (keys InternalVersion, ExtensionCLSID, InternalID, FileVersion, ProductVersion, ...)
# goes into a generated source, from which the module carries it in its file, for the host to
# read before it loads anything, and registers it in-process (platform/kernel/ModuleVersion.h).
# Only the module's own exports are visible; the static libraries inside stay private to it.
function(kymar_module name)
  cmake_parse_arguments(ARG "" "FOLDER;OUTPUT_DIRECTORY;FILE_NAME;EXTENSION" "SOURCES;DEPS;VERSION_TABLE" ${ARGN})
  if(NOT ARG_FILE_NAME)
    set(ARG_FILE_NAME ${name})
  endif()
  if(NOT ARG_EXTENSION)
    set(ARG_EXTENSION kyxmod)
  endif()
  if(NOT ARG_OUTPUT_DIRECTORY)
    if(NOT ARG_FOLDER)
      set(ARG_FOLDER Modules)
    endif()
    set(ARG_OUTPUT_DIRECTORY "${KYMAR_DIST_DIR}/${ARG_FOLDER}")
  endif()
  set(sources ${ARG_SOURCES})
  if(ARG_VERSION_TABLE)
    list(LENGTH ARG_VERSION_TABLE count)
    math(EXPR odd "${count} % 2")
    if(odd)
      message(FATAL_ERROR "kymar_module(${name}): VERSION_TABLE takes pairs of key and value")
    endif()
    set(KYMAR_VERSION_ENTRIES "")
    math(EXPR last "${count} - 1")
    foreach(index RANGE 0 ${last} 2)
      math(EXPR next "${index} + 1")
      list(GET ARG_VERSION_TABLE ${index} key)
      list(GET ARG_VERSION_TABLE ${next} value)
      foreach(text key value)
        string(REPLACE "\\" "\\\\" ${text} "${${text}}")
        string(REPLACE "\"" "\\\"" ${text} "${${text}}")
      endforeach()
      string(APPEND KYMAR_VERSION_ENTRIES "    {u\"${key}\", u\"${value}\"},\n")
    endforeach()
    set(KYMAR_VERSION_MODULE "${ARG_FILE_NAME}.${ARG_EXTENSION}")
    set(generated "${CMAKE_CURRENT_BINARY_DIR}/${name}_version_table.cpp")
    file(CONFIGURE OUTPUT "${generated}" @ONLY CONTENT
      "// Written by kymar_module: the version table of @KYMAR_VERSION_MODULE@.\n#include \"platform/kernel/ModuleVersion.h\"\n\nKYMAR_MODULE_VERSION_TABLE(u\"@KYMAR_VERSION_MODULE@\",\n@KYMAR_VERSION_ENTRIES@)\n")
    list(APPEND sources "${generated}")
  endif()
  add_library(${name} MODULE ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kymar_platform_kernel)
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".${ARG_EXTENSION}" OUTPUT_NAME "${ARG_FILE_NAME}"
    LIBRARY_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIRECTORY}"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
endfunction()

# kymar_test_helper(<test> <helper> SOURCES ... DEPS ... DEFINE <macro>)
# A small program that the test runs as a process of its own (several writers at once, a
# process killed mid-work); the test finds it through the macro, defined to its path.
function(kymar_test_helper test helper)
  if(NOT TARGET ${test})
    return()
  endif()
  cmake_parse_arguments(ARG "" "DEFINE" "SOURCES;DEPS" ${ARGN})
  add_executable(${helper} ${ARG_SOURCES})
  target_link_libraries(${helper} PRIVATE ${ARG_DEPS})
  set_target_properties(${helper} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(${test} ${helper})
  target_compile_definitions(${test} PRIVATE ${ARG_DEFINE}="$<TARGET_FILE:${helper}>")
endfunction()
