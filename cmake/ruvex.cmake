# Shared build helpers: every subsystem folder is a library of its *.cpp files and a test
# executable of its *_test.cpp files, so adding a file never needs a build-script edit.

# ruvex_discover_tests(TARGET PREFIX [THREADED SUITE...]) makes every test of the GoogleTest
# executable TARGET a CTest test named PREFIX.Suite.name. The suites named after THREADED (gtest
# filter patterns, such as Backends/MakeSheet) run work on several threads: their tests carry the
# label "threaded", which picks them for the thread sanitizer's run.
function(ruvex_discover_tests target prefix)
  cmake_parse_arguments(ARG "" "" "THREADED" ${ARGN})
  if(NOT ARG_THREADED)
    gtest_discover_tests(${target} TEST_PREFIX "${prefix}." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
    return()
  endif()
  list(TRANSFORM ARG_THREADED APPEND ".*")
  list(JOIN ARG_THREADED ":" threaded)
  gtest_discover_tests(${target} TEST_PREFIX "${prefix}." TEST_FILTER "${threaded}" DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600 LABELS threaded)
  gtest_discover_tests(${target} TEST_PREFIX "${prefix}." TEST_FILTER "-${threaded}" DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600)
endfunction()

# ruvex_subsystem(NAME LIBS...) builds ruvex_NAME from the folder's sources and NAME_tests from
# its *_test.cpp files, linked against the library, GoogleTest and any extra libraries. THREADED
# names its threaded test suites (see ruvex_discover_tests).
function(ruvex_subsystem name)
  cmake_parse_arguments(ARG "" "" "LIBS;TEST_LIBS;EXCLUDE;THREADED" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(REMOVE_ITEM sources ${tests})
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  add_library(ruvex_${name} STATIC ${sources})
  target_include_directories(ruvex_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(ruvex_${name} PUBLIC ${ARG_LIBS})
  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ruvex_${name} ${ARG_TEST_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      RUVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      RUVEX_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
    ruvex_discover_tests(${name}_tests ${name} THREADED ${ARG_THREADED})
  endif()
endfunction()

# ruvex_fuzz(NAME SOURCE LIBS...) builds the fuzz entry point SOURCE against LIBS. With RUVEX_FUZZ
# (a clang build) it is the libFuzzer program NAME_fuzz; otherwise NAME_replay, which runs the entry
# point on every input of the committed corpus testdata/fuzz/NAME (the inputs that once crashed or
# hung), as the test fuzz.NAME of every build.
function(ruvex_fuzz name source)
  set(corpus ${PROJECT_SOURCE_DIR}/testdata/fuzz/${name})
  if(RUVEX_FUZZ)
    add_executable(${name}_fuzz ${source})
    target_link_libraries(${name}_fuzz PRIVATE ${ARGN})
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name}_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  else()
    add_executable(${name}_replay ${source} ${PROJECT_SOURCE_DIR}/engine/fuzz/replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE ${ARGN})
    add_test(NAME fuzz.${name} COMMAND ${name}_replay ${corpus})
    set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
  endif()
endfunction()
