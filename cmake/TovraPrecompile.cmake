# Parsing nlohmann/json and GoogleTest costs seconds in every file that uses
# them; a precompiled header per target pays that once. Shared by the main
# build and the fuzz build, which both build the core's module libraries.
option(TOVRA_PCH "Precompile the heavy standard, JSON and test headers per target" ON)

function(tovra_precompile TARGET)
  if(TOVRA_PCH)
    target_precompile_headers(${TARGET} PRIVATE
      <string> <string_view> <vector> <map> <optional> <memory> <functional> <filesystem>
      <nlohmann/json.hpp> ${ARGN})
  endif()
endfunction()
