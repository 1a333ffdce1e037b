# libFuzzer targets, built in a tree of their own and run by the tests of every other tree.
#
# The fuzz tree (preset "fuzz": clang, QUORVEL_FUZZ=ON, build/fuzz) instruments every
# library for coverage with AddressSanitizer and UndefinedBehaviorSanitizer and builds the
# targets (custom target quorvel_fuzz_targets). Any other tree registers, per target, the
# test of the target's name (label "fuzz") that runs the target from the fuzz tree for
# QUORVEL_FUZZ_SECONDS on its corpus; the fixture test fuzz_build brings the fuzz tree up to
# date first. See fuzz/README.md.

option(QUORVEL_FUZZ "Build the libFuzzer targets and instrument every library for them" OFF)
set(QUORVEL_FUZZ_BINARY_DIR "${PROJECT_SOURCE_DIR}/build/fuzz" CACHE PATH
  "Build tree of the fuzz preset, where the fuzz tests find their targets")
set(QUORVEL_FUZZ_SECONDS 15 CACHE STRING "How long each fuzz test runs its target")

if(QUORVEL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(quorvel_fuzz_targets)
else()
  add_test(NAME fuzz_build
    COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DBINARY_DIR=${QUORVEL_FUZZ_BINARY_DIR}
            -P "${CMAKE_CURRENT_LIST_DIR}/BuildFuzzTree.cmake")
  set_tests_properties(fuzz_build PROPERTIES FIXTURES_SETUP fuzz_build LABELS fuzz TIMEOUT 1800)
endif()

# quorvel_add_fuzz_target(name SOURCES ... [LIBS ...] [CORPUS dir ...])
# A libFuzzer target of this folder. CORPUS names folders (relative to this one) of seed
# inputs; the fuzz test only reads them and keeps what it finds in the build tree.
function(quorvel_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;CORPUS" ${ARGN})
  if(QUORVEL_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(quorvel_fuzz_targets ${name})
    return()
  endif()
  file(RELATIVE_PATH folder "${PROJECT_BINARY_DIR}" "${CMAKE_CURRENT_BINARY_DIR}")
  set(corpus)
  foreach(dir IN LISTS ARG_CORPUS)
    list(APPEND corpus "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
  endforeach()
  add_test(NAME ${name}
    COMMAND "${PROJECT_SOURCE_DIR}/fuzz/run_fuzz_target.sh"
            "${QUORVEL_FUZZ_BINARY_DIR}/${folder}/${name}"
            "${CMAKE_CURRENT_BINARY_DIR}/fuzz-${name}" ${QUORVEL_FUZZ_SECONDS} ${corpus})
  math(EXPR timeout "${QUORVEL_FUZZ_SECONDS} + 120")
  set_tests_properties(${name} PROPERTIES LABELS fuzz FIXTURES_REQUIRED fuzz_build
    TIMEOUT ${timeout})
endfunction()
