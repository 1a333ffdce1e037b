# Warnings for every target of ours. CI builds with QUORVEL_WARNINGS_AS_ERRORS=ON, so a
# warning fails the build there; locally it stays a warning.
option(QUORVEL_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

function(quorvel_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
    -Wformat=2 -Wmisleading-indentation)
  if(QUORVEL_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
