# Parsing nlohmann/json and GoogleTest costs seconds in every file that uses
# them; a precompiled header pays that once. Shared by the main build and the
# fuzz build, which both build the core's module libraries.
option(TOVRA_PCH "Precompile the heavy standard, JSON and test headers" ON)

set(TOVRA_PCH_HEADERS
  <string> <string_view> <vector> <map> <optional> <memory> <functional> <filesystem>
  <nlohmann/json.hpp>)

# With GCC every target reuses one of two precompiled headers (one for the
# program code, one with GoogleTest for the tests) built by a small target of
# its own: a sanitised header image is over 100 MB, and one per target filled
# the disk of a build machine. The targets sharing one differ only in macros
# the headers never read, which GCC accepts; the large-file macro and the
# -pthread that GLib's flags bring are given to all of them alike. Clang
# refuses a header built under other definitions, so there each target keeps
# its own.
function(tovra_precompile TARGET)
  if(NOT TOVRA_PCH)
    return()
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_precompile_headers(${TARGET} PRIVATE ${TOVRA_PCH_HEADERS} ${ARGN})
    return()
  endif()
  target_compile_definitions(${TARGET} PRIVATE _LARGEFILE64_SOURCE)
  target_compile_options(${TARGET} PRIVATE -pthread)
  if(ARGN)
    set(shared tovra-pch-tests)
  else()
    set(shared tovra-pch-code)
  endif()
  if(NOT TARGET ${shared})
    add_library(${shared} OBJECT "${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp")
    target_link_libraries(${shared} PRIVATE nlohmann_json::nlohmann_json)
    target_compile_definitions(${shared} PRIVATE _LARGEFILE64_SOURCE)
    target_compile_options(${shared} PRIVATE -pthread)
    if(ARGN)
      target_link_libraries(${shared} PRIVATE GTest::gtest)
    endif()
    target_precompile_headers(${shared} PRIVATE ${TOVRA_PCH_HEADERS} ${ARGN})
  endif()
  target_precompile_headers(${TARGET} REUSE_FROM ${shared})
endfunction()
