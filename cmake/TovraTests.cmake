# One test program per folder of tests: the *.cpp files directly in DIR are
# linked into test-NAME with GoogleTest's main, against the module library of
# the same name when there is one (so building one area's tests builds only
# what they need), else the whole core. The real test servers of tests/peers
# are linked when that library exists. A test program is one CTest test, so a
# program that starts a server does so once, not once per case.
function(tovra_test_program NAME DIR)
  file(GLOB sources CONFIGURE_DEPENDS "${DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  if(TARGET mail-core-${NAME})
    set(under_test mail-core-${NAME})
  else()
    set(under_test mail-core)
  endif()
  add_executable(test-${NAME} ${sources})
  tovra_precompile(test-${NAME} <gtest/gtest.h>)
  target_link_libraries(test-${NAME} PRIVATE ${under_test} tovra-test-support
    GTest::gtest GTest::gtest_main GTest::gmock)
  if(TARGET tovra-peers)
    target_link_libraries(test-${NAME} PRIVATE tovra-peers)
  endif()
  add_test(NAME ${NAME} COMMAND test-${NAME} --gtest_color=no)
  set_tests_properties(${NAME} PROPERTIES
    ENVIRONMENT "TOVRA_SOURCE_DIR=${PROJECT_SOURCE_DIR};TOVRA_BINARY_DIR=${PROJECT_BINARY_DIR}"
    TIMEOUT 900)
endfunction()
