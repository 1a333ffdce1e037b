# Brings the fuzz tree up to date: configures it with the "fuzz" preset the first time, then
# builds its targets (incrementally: nothing to do costs a second). Run by the test
# fuzz_build; honours CMAKE_BUILD_PARALLEL_LEVEL.
if(NOT EXISTS "${BINARY_DIR}/CMakeCache.txt")
  execute_process(COMMAND "${CMAKE_COMMAND}" --preset fuzz
    WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE result)
  if(result)
    message(FATAL_ERROR "the fuzz tree does not configure (it needs clang)")
  endif()
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY_DIR}" --target quorvel_fuzz_targets
  WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "the fuzz targets do not build")
endif()
