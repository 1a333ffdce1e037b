# Debian packages of the install tree, one per component: `cpack -G DEB` in the build tree
# writes quorvel_<version>_<arch>.deb and quorvel-server_<version>_<arch>.deb. Their
# library dependencies come from the binaries themselves (dpkg-shlibdeps).

# Every package carries its copyright file and a compressed changelog, as Debian asks.
foreach(component quorvel server)
  if(component STREQUAL "server")
    set(package quorvel-server)
  else()
    set(package quorvel)
  endif()
  set(doc "${CMAKE_CURRENT_BINARY_DIR}/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
  file(READ "${PROJECT_SOURCE_DIR}/dist/changelog" changelog)
  string(REPLACE "quorvel (" "${package} (" changelog "${changelog}")
  file(WRITE "${doc}/changelog" "${changelog}")
  # -n: no name or time stamp in the archive, so the file is the same at every build.
  execute_process(COMMAND gzip -9nf "${doc}/changelog" RESULT_VARIABLE gzip_result)
  if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${doc}/changelog")
  endif()
  install(FILES "${PROJECT_SOURCE_DIR}/dist/copyright" "${doc}/changelog.gz"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${package}" COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "Ornat Software")
set(CPACK_PACKAGE_CONTACT "Ornat Software <support@quorvel.example>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL quorvel server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The packages carry stripped binaries; the build tree keeps the debugging symbols.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_QUORVEL_PACKAGE_NAME quorvel)
# Each package's first description line is its own summary: the project's one summary
# would head both.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_COMPONENT_QUORVEL_DESCRIPTION "screen capture, annotation and delivery
Quorvel stays in the notification area and takes over the PrintScreen
key. Each press copies the desktop and opens it in an editor with
highlighter strokes, boxes, notes and crop; the result goes to a project
on a Quorvel web service, or is mailed, saved or printed.")
# Mail, links and printing go through the desktop's own tools; the Qt platform plug-ins and
# the SVG image plug-in are loaded at run time, so no library dependency names them.
set(CPACK_DEBIAN_QUORVEL_PACKAGE_DEPENDS "xdg-utils, qt6-qpa-plugins, libqt6svg6")
set(CPACK_DEBIAN_QUORVEL_PACKAGE_RECOMMENDS "cups-client")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME quorvel-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION web)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "reference web service for Quorvel
quorvel-server keeps the accounts, projects and items that the Quorvel
program sends, over plain HTTP with Digest sign-in and over TLS, and
serves the web pages where they are read.")

include(CPack)
