# The Debian package (scripts/package): CPack's DEB generator over the install rules, so the
# package is made from an existing build without compiling anything again.

set(RELAYDESK_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/relaydesk)
find_program(GZIP_PROGRAM gzip REQUIRED)

# Manual pages and the changelog are installed compressed, without a time stamp in the gzip header.
# The manual pages name the project's version.
set(package_files "")
function(relaydesk_gzip source target)
  set(plain ${CMAKE_BINARY_DIR}/package/${target})
  if(source MATCHES "^docs/man/")
    configure_file(${source} ${plain}.in @ONLY)
  else()
    configure_file(${source} ${plain}.in COPYONLY)
  endif()
  add_custom_command(OUTPUT ${plain}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${plain}.in ${plain}
    COMMAND ${GZIP_PROGRAM} -9nf ${plain}
    DEPENDS ${plain}.in VERBATIM)
  set(package_files ${package_files} ${CMAKE_BINARY_DIR}/package/${target}.gz PARENT_SCOPE)
endfunction()
set(man_pages docs/man/relaydesk-cli.1)
if(RELAYDESK_GUI)
  list(APPEND man_pages docs/man/relaydesk.1)
endif()
foreach(page ${man_pages})
  get_filename_component(name ${page} NAME)
  relaydesk_gzip(${page} ${name})
  relaydesk_gzip(docs/man/ja/${name} ja/${name})
  install(FILES ${CMAKE_BINARY_DIR}/package/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_BINARY_DIR}/package/ja/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1)
endforeach()

# The changelog's first entry must be the project's version (a new version gets its entry there).
file(STRINGS resources/package/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^relaydesk \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "resources/package/changelog: the first entry is not version ${PROJECT_VERSION}")
endif()
relaydesk_gzip(resources/package/changelog changelog)

# The quick guide, as init-server writes it into every server data folder.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/QuickGuide/index.html
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/package/guide-server
  COMMAND relaydesk-cli init-server ${CMAKE_BINARY_DIR}/package/guide-server
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_BINARY_DIR}/package/guide-server/QuickGuide
          ${CMAKE_BINARY_DIR}/package/QuickGuide
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/package/guide-server
  DEPENDS relaydesk-cli VERBATIM)
list(APPEND package_files ${CMAKE_BINARY_DIR}/package/QuickGuide/index.html)
add_custom_target(package_files ALL DEPENDS ${package_files})

install(DIRECTORY ${CMAKE_BINARY_DIR}/package/QuickGuide DESTINATION ${RELAYDESK_DOCDIR})
install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz resources/package/copyright docs/deploy.md
        DESTINATION ${RELAYDESK_DOCDIR})

# cpack installs what scripts/package (or the test build) has built; it builds nothing itself.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME relaydesk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Relaydesk developers <relaydesk@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "circular board and bulletin boards for a small office")
# The long description (the summary above is its first line).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Relaydesk passes notices (circulars) to their recipients, all at
once or along a route, each confirmed with a comment, and keeps shared
bulletin boards. It needs no server process: every PC shares its data as
plain files in one folder on a file server (a Samba share). The user
interface is in Japanese.
.
The package holds the program, the command-line client relaydesk-cli for
administrators and scripts, and the deployment guide.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Depends: the libraries the binaries link (dpkg-shlibdeps), diff3 for the board merge script and
# Qt's Japanese translations (its own dialogs and buttons would be in English without them).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "diffutils, qt6-translations-l10n")
# Binding to the directory with the user's Kerberos ticket needs the SASL GSSAPI module; kinit
# gets a ticket where the desktop's logon does not.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsasl2-modules-gssapi-mit, krb5-user")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
