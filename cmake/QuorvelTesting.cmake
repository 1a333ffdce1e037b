# Helpers for our own libraries and tests.

# quorvel_add_library(name SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library of one folder; includes are relative to src/.
function(quorvel_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  quorvel_set_warnings(${name})
endfunction()

# quorvel_add_test(name SOURCES ... [LIBS ...] [LABELS ...] [FIXTURES ...] [ENV ...])
# A Qt Test program run by CTest. Every test gets a home of its own under the build tree
# (configuration, cache, data, state and runtime directories), so no test ever touches the
# real profile of the user running it; tests/support/private_home.cpp, linked into each,
# gives a test started outside CTest a fresh private home of the same shape. Widget tests
# run on the offscreen platform unless ENV overrides it.
# Every test carries the label of its folder under tests/ (tests/editor/model: "editor"),
# so `ctest -L <folder>` finds all of them; LABELS adds more.
function(quorvel_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;FIXTURES;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} "${PROJECT_SOURCE_DIR}/tests/support/private_home.cpp")
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  quorvel_set_warnings(${name})

  set(home "${PROJECT_BINARY_DIR}/test-homes/${name}")
  add_test(NAME ${name} COMMAND ${name})
  set(env
    "QT_QPA_PLATFORM=offscreen"
    "HOME=${home}"
    "XDG_CONFIG_HOME=${home}/config"
    "XDG_CACHE_HOME=${home}/cache"
    "XDG_DATA_HOME=${home}/data"
    "XDG_STATE_HOME=${home}/state"
    "XDG_RUNTIME_DIR=${home}/runtime"
    # Marks the home as prepared here, together with the file below (private_home.cpp).
    "QUORVEL_TEST_HOME=${home}"
    ${ARG_ENV})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  file(MAKE_DIRECTORY "${home}/config" "${home}/cache" "${home}/data" "${home}/state"
    "${home}/runtime")
  file(TOUCH "${home}/.quorvel-test-home")
  file(CHMOD "${home}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(labels ${ARG_LABELS})
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT folder MATCHES "^\\.\\.")
    string(REGEX REPLACE "/.*" "" folder "${folder}")
    list(APPEND labels "${folder}")
  endif()
  list(REMOVE_DUPLICATES labels)
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
  if(ARG_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  if(ARG_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  else()
    set_tests_properties(${name} PROPERTIES TIMEOUT 120)
  endif()
endfunction()
