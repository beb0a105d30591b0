# Helpers shared by the component folders.

# zm_add_component(<name> SOURCES ... DEPS ...): the static library zelkmodel_<name>
# with its public headers under <name>/include.
function(zm_add_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(zelkmodel_${name} STATIC ${ARG_SOURCES})
  target_include_directories(zelkmodel_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                               PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(zelkmodel_${name} PUBLIC ${ARG_DEPS})
endfunction()

# zm_add_tests(<name> SOURCES ...): one GoogleTest executable per component, registered with ctest.
function(zm_add_tests name)
  if(NOT ZM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(zelkmodel_${name}_tests ${ARG_SOURCES})
  target_include_directories(zelkmodel_${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(zelkmodel_${name}_tests PRIVATE zelkmodel_${name} ${ARG_DEPS}
                        GTest::gtest GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(zelkmodel_${name}_tests DISCOVERY_MODE PRE_TEST)
endfunction()

# zm_add_fuzzer(<name> SOURCES ... DEPS ...): a libFuzzer target of the component, built only
# with ZM_BUILD_FUZZ (the library is then instrumented too, see the top level).
function(zm_add_fuzzer name)
  if(NOT ZM_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()
