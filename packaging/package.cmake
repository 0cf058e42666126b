# What `cmake --install` puts in place, and the Debian package made from it with CPack
# (scripts/package, or `cpack -G DEB` in a configured build directory).
include(GNUInstallDirs)

set(ZIK_DEB_MAINTAINER "zikapp developers <zikapp@example.org>"
    CACHE STRING "Maintainer field of the Debian package and its changelog")

# Debian wants the manual page and the changelog compressed with gzip -9n, so that the
# archive holds no file name or time stamp and rebuilds come out the same.
find_program(ZIK_GZIP gzip REQUIRED)
function(zik_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${ZIK_GZIP} -9n -c ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${output}")
endfunction()

set(ZIK_MAN_GZ ${CMAKE_BINARY_DIR}/zikapp.1.gz)
zik_gzip(${CMAKE_SOURCE_DIR}/zikapp.1 ${ZIK_MAN_GZ})
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
set(ZIK_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
zik_gzip(${CMAKE_BINARY_DIR}/changelog ${ZIK_CHANGELOG_GZ})
add_custom_target(zik_compressed_docs ALL DEPENDS ${ZIK_MAN_GZ} ${ZIK_CHANGELOG_GZ})

install(TARGETS zikapp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ZIK_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${ZIK_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zikapp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "application generator for the ZiK art group")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_SOURCE_DIR}/packaging/description.txt)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZIK_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
