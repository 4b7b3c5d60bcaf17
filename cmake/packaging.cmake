# Release packages, made with CPack from a built tree, each with one folder
# named after the package at its top:
#  - Linux: vardelo_arduino_SEN0160-<version>-linux-x86_64.tar.gz, holding
#    the .so, vardelo-host, LISEZ-MOI.txt, the user guide (Markdown and HTML)
#    and the licence;
#  - Windows: vardelo_arduino_SEN0160-<version>-windows.zip, with the DLL and
#    vardelo-host.exe of each architecture in windows-32-bit/ and
#    windows-64-bit/, and LISEZ-MOI.txt, the guide and the licence beside them.
# One build tree builds one architecture, so the Windows zip is made in one
# tree (scripts/package.sh uses the 64-bit one) and takes the other tree's
# install rules as a second CPack project: set VARDELO_PACKAGE_OTHER_TREE to
# that tree. Without it the zip holds this tree's architecture only, and its
# name says which.

# What a package holds: the "driver" component of each tree, the
# "documentation" component once. The guide and the licence are installed
# when they exist in the source tree.
install(TARGETS vardelo_arduino_SEN0160 vardelo-host
  RUNTIME DESTINATION . COMPONENT driver
  LIBRARY DESTINATION . COMPONENT driver
  # The import library of the DLL is of no use to a host that loads it by name.
  ARCHIVE DESTINATION lib COMPONENT development EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/docs/guide-utilisateur.md ${PROJECT_SOURCE_DIR}/docs/port-dialog.png
  ${PROJECT_SOURCE_DIR}/docs/examples/lire_masses.py ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION . COMPONENT documentation)

# On Linux, a double-click in a file manager runs a program with no terminal:
# the tool would read unseen. This entry runs it in a terminal, from its own
# folder.
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/vardelo-host.desktop DESTINATION . COMPONENT documentation)
endif()

# LISEZ-MOI.txt, where a teacher starts: the version filled in; for Windows
# with CRLF line ends and a byte-order mark, so that every Notepad shows the
# accents right.
if(WIN32)
  set(readme_source ${PROJECT_SOURCE_DIR}/docs/lisez-moi/windows.txt)
else()
  set(readme_source ${PROJECT_SOURCE_DIR}/docs/lisez-moi/linux.txt)
endif()
set(readme_file ${CMAKE_BINARY_DIR}/docs/LISEZ-MOI.txt)
file(READ ${readme_source} readme_text)
string(CONFIGURE "${readme_text}" readme_text @ONLY)
if(WIN32)
  string(REPLACE "\n" "\r\n" readme_text "${readme_text}")
  string(ASCII 239 187 191 utf8_byte_order_mark)
  string(PREPEND readme_text "${utf8_byte_order_mark}")
endif()
file(WRITE ${readme_file} "${readme_text}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${readme_source})
install(FILES ${readme_file} DESTINATION . COMPONENT documentation)

# The guide as one HTML page, its picture inside it, made from the Markdown
# at build time by pandoc (GitHub's dialect, so that the guide's links to its
# own sections keep working). Its fixed-width blocks never wrap (pandoc's
# own style wraps them).
# scripts/package.sh builds the target package_documents before CPack runs.
add_custom_target(package_documents)
find_program(VARDELO_PANDOC pandoc)
if(VARDELO_PANDOC)
  set(guide_html ${CMAKE_BINARY_DIR}/docs/guide-utilisateur.html)
  add_custom_command(OUTPUT ${guide_html}
    COMMAND ${VARDELO_PANDOC} --from gfm --to html5 --standalone --self-contained
      --metadata "pagetitle=Balance Arduino+SEN0160 : guide du pilote" --metadata lang=fr
      --resource-path ${PROJECT_SOURCE_DIR}/docs
      --include-in-header ${PROJECT_SOURCE_DIR}/docs/guide-html-style.html
      --output ${guide_html} ${PROJECT_SOURCE_DIR}/docs/guide-utilisateur.md
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/guide-utilisateur.md ${PROJECT_SOURCE_DIR}/docs/port-dialog.png
      ${PROJECT_SOURCE_DIR}/docs/guide-html-style.html
    COMMENT "Guide de l'utilisateur en HTML"
    VERBATIM)
  add_custom_target(user_guide_html ALL DEPENDS ${guide_html})
  add_dependencies(package_documents user_guide_html)
  install(FILES ${guide_html} DESTINATION . COMPONENT documentation)
else()
  message(WARNING "pandoc not found (scripts/setup.sh installs it): the packages will lack guide-utilisateur.html")
endif()

set(CPACK_PACKAGE_NAME ${VARDELO_LIBRARY_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Pilote de la balance Arduino+SEN0160 et son outil de vérification vardelo-host")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL driver documentation)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(package_own_folder windows-32-bit)
    set(package_other_folder windows-64-bit)
  else()
    set(package_own_folder windows-64-bit)
    set(package_other_folder windows-32-bit)
  endif()
  set(VARDELO_PACKAGE_OTHER_TREE "" CACHE PATH
    "Build tree of the other Windows architecture, whose DLL and vardelo-host.exe join this tree's in the zip")
  set(CPACK_GENERATOR ZIP)
  # One folder at the top, as in the tarball: unpacked anywhere, the files
  # stay together under the package's name.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};driver;/${package_own_folder}")
  if(VARDELO_PACKAGE_OTHER_TREE)
    if(NOT EXISTS ${VARDELO_PACKAGE_OTHER_TREE}/CMakeCache.txt)
      message(FATAL_ERROR "VARDELO_PACKAGE_OTHER_TREE=${VARDELO_PACKAGE_OTHER_TREE} is not a configured build tree")
    endif()
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${VARDELO_PACKAGE_OTHER_TREE};${PROJECT_NAME};driver;/${package_other_folder}")
    set(CPACK_PACKAGE_FILE_NAME ${VARDELO_LIBRARY_NAME}-${PROJECT_VERSION}-windows)
  else()
    set(CPACK_PACKAGE_FILE_NAME ${VARDELO_LIBRARY_NAME}-${PROJECT_VERSION}-${package_own_folder})
  endif()
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};documentation;/")
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" package_platform)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME ${VARDELO_LIBRARY_NAME}-${PROJECT_VERSION}-${package_platform})
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};driver;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};documentation;/")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/packaging_firmware.cmake)
include(CPack)
