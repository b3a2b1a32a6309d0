# `cpack -G DEB` in the build folder makes marrowfen_<version>_<arch>.deb.
set(MARROWFEN_MAINTAINER "Marrowfen developers <marrowfen@example.org>")
set(CPACK_PACKAGE_NAME marrowfen)
set(CPACK_PACKAGE_VENDOR "Marrowfen developers")
set(CPACK_PACKAGE_CONTACT "${MARROWFEN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop tool for the Kestrune USB NAND programmer")
# CPack indents every line and turns an empty one into Debian's paragraph mark.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
Marrowfen loads the programmer's driver library, connects, and dumps,
restores, erases, blank-checks, resets or sizes either of the board's two
NAND chips, with bad-block handling, a progress bar and an append-only
operation log.

A simulated programmer in /usr/share/marrowfen/simulator lets a user try
every command without hardware.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)

# What Debian asks of every package: its copyright, its changelog (compressed without a
# time stamp), and the reasoned exceptions to its checks.
set(MARROWFEN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/marrowfen)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${CMAKE_CURRENT_BINARY_DIR}/changelog
                OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${MARROWFEN_DOC_DIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME marrowfen)

include(CPack)
