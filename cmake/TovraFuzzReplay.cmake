# Every fuzz target's entry point, built with the ordinary (sanitised) compiler
# and linked to a small driver that replays its seeds: one test each,
# fuzz-replay-NAME. The fuzzing itself needs clang (fuzz/, scripts/fuzz-smoke.sh).
file(GLOB tovra_fuzz_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/fuzz/*_fuzz.cpp")
foreach(source IN LISTS tovra_fuzz_sources)
  get_filename_component(stem "${source}" NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" stem "${stem}")
  file(STRINGS "${source}" links_line REGEX "^// links:" LIMIT_COUNT 1)
  string(REGEX REPLACE "^// links:[ ]*" "" modules "${links_line}")
  separate_arguments(modules)
  string(REPLACE "_" "-" name "${stem}")
  add_executable(fuzz-replay-${name} "${source}" "${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp")
  foreach(module IN LISTS modules)
    target_link_libraries(fuzz-replay-${name} PRIVATE mail-core-${module})
  endforeach()
  add_dependencies(fuzz-replay-${name} tovra-html-worker)
  add_test(NAME fuzz-replay-${name} COMMAND fuzz-replay-${name} "${PROJECT_SOURCE_DIR}/fuzz/corpus/${stem}")
  set_tests_properties(fuzz-replay-${name} PROPERTIES TIMEOUT 300)
endforeach()
