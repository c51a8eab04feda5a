# The Windows packages a shop installs, made by `cpack` in the Windows build folder (or its
# `package` target): an NSIS installer, Ruvex-<version>-win64.exe, with a Start-menu entry and an
# uninstaller, and a zip of the same files, Ruvex-<version>-win64.zip, for a computer where nothing
# may be installed. Both hold Ruvex.exe and gangsheet.exe (each one file, with its libraries
# inside), the licence of the font the page carries, and a short read-me.
if(NOT TARGET Ruvex OR NOT TARGET gangsheet)
  return()
endif()

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows-readme.txt.in ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY
  NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${PROJECT_SOURCE_DIR}/page/assets/OFL-PlusJakartaSans.txt
  DESTINATION .)

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME Ruvex)
set(CPACK_PACKAGE_VENDOR Ruvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Gang-sheet builder for DTF print shops")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Ruvex)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/page/assets/OFL-PlusJakartaSans.txt)
# The Start-menu entry opens Ruvex.exe, which lies at the top of the installed folder.
set(CPACK_PACKAGE_EXECUTABLES Ruvex Ruvex)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_INSTALLED_ICON_NAME Ruvex.exe)
set(CPACK_NSIS_DISPLAY_NAME Ruvex)
set(CPACK_NSIS_PACKAGE_NAME Ruvex)
set(CPACK_NSIS_MUI_ICON ${RUVEX_ICO_FILE})
set(CPACK_NSIS_MUI_UNIICON ${RUVEX_ICO_FILE})
set(CPACK_NSIS_MUI_FINISHPAGE_RUN Ruvex.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 64-bit installer, as the programs are, into the 64-bit Program Files.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# The shop's library and each user's settings are theirs: the uninstaller leaves Documents and the
# application data alone, as it only removes what it installed.
include(CPack)

add_test(NAME windows.package
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows_package_test.sh ${PROJECT_BINARY_DIR} ${PROJECT_VERSION})
# It installs into the Wine prefix the other tests use; nothing else runs Ruvex.exe meanwhile.
set_tests_properties(windows.package PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
