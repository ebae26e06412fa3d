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
  # A test of a single module parses HTML in the helper process too.
  add_dependencies(test-${NAME} tovra-html-worker)
  add_test(NAME ${NAME} COMMAND test-${NAME} --gtest_color=no)
  set_tests_properties(${NAME} PROPERTIES
    ENVIRONMENT "TOVRA_SOURCE_DIR=${PROJECT_SOURCE_DIR};TOVRA_BINARY_DIR=${PROJECT_BINARY_DIR}"
    TIMEOUT 900)
  tovra_sanitizer_environment(${NAME})
endfunction()

# GCC 12's sanitizer runtime takes a thread's dynamic TLS block that glibc
# allocated with malloc for an old glibc's mmap block when it happens to start
# 16 bytes into a page, reads a made-up range from it and crashes the leak
# check at exit. glib, which our programs load at run time, has such blocks,
# so whether a run crashes depends only on where the heap put them. Without
# the interception the blocks stay ordinary heap chunks the leak check
# reaches through the thread's own data. The option is added to whatever the
# runner set.
function(tovra_sanitizer_environment TEST)
  set_tests_properties(${TEST} PROPERTIES
    ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::intercept_tls_get_addr=0")
endfunction()
