# Renders the artwork of res/ into PNG files in the build tree and compiles them into the
# target given as ARTWORK_TARGET with Qt's resource system (":/<kind>/<name>.png").
# Included from the folder that defines that target, so the rendered files and the
# resource compiler's rule live in the same directory.

set(artwork_dir "${PROJECT_SOURCE_DIR}/res")
set(artwork_manifest "${artwork_dir}/artwork.manifest")
set(artwork_out "${CMAKE_CURRENT_BINARY_DIR}/artwork")

add_executable(render_artwork "${artwork_dir}/tools/render_artwork.cpp")
target_link_libraries(render_artwork PRIVATE Qt6::Gui Qt6::Svg)
set_target_properties(render_artwork PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
quorvel_set_warnings(render_artwork)

# The list of images comes from the manifest itself, so adding a line there is all it takes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${artwork_manifest}")
file(STRINGS "${artwork_manifest}" artwork_lines REGEX "^[a-z]+[ \t]")
set(artwork_files)
foreach(line IN LISTS artwork_lines)
  if(line MATCHES "^([a-z]+)[ \t]+([0-9A-Za-z_-]+)[ \t]")
    list(APPEND artwork_files "${artwork_out}/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.png")
  endif()
endforeach()

# The renderer runs Qt's offscreen platform, which wants a runtime directory of the user's
# (private, mode 0700): without one every build printed a warning about it. This one lives
# in the build tree.
set(artwork_runtime "${CMAKE_CURRENT_BINARY_DIR}/artwork-runtime")
file(MAKE_DIRECTORY "${artwork_runtime}")
file(CHMOD "${artwork_runtime}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

file(GLOB_RECURSE artwork_sources CONFIGURE_DEPENDS "${artwork_dir}/svg/*")
add_custom_command(
  OUTPUT ${artwork_files}
  COMMAND "${CMAKE_COMMAND}" -E env "XDG_RUNTIME_DIR=${artwork_runtime}"
          $<TARGET_FILE:render_artwork> "${artwork_manifest}" "${artwork_dir}/svg" "${artwork_out}"
  DEPENDS render_artwork "${artwork_manifest}" ${artwork_sources}
  COMMENT "Rendering the artwork"
  VERBATIM)

# On a static library Qt puts the resources into an object library that every executable
# linking the target pulls in whole, so the images are never dropped by the linker.
qt_add_resources(${ARTWORK_TARGET} quorvel_artwork
  PREFIX "/"
  BASE "${artwork_out}"
  FILES ${artwork_files})
