# The Linux program's install and its Debian package: zrtbench and
# zrtbench-plot in bin/ and its manual page in share/man/man1/, packed by
# CPack with the shared libraries it links declared as dependencies (SDL2,
# X11, the C++ runtime).
include(GNUInstallDirs)
install(TARGETS zrtbench RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The chart of a long screen's log, a Python script beside the program.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/zrtbench-plot DESTINATION ${CMAKE_INSTALL_BINDIR})

# The page compressed, as Debian keeps them; -n leaves out the time, so the
# same page packs the same way.
set(manPage ${CMAKE_BINARY_DIR}/zrtbench.1.gz)
add_custom_command(OUTPUT ${manPage}
  COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/docs/zrtbench.1 > ${manPage}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/zrtbench.1
  VERBATIM)
add_custom_target(zrt_man_page ALL DEPENDS ${manPage})
install(FILES ${manPage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zrtbench)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "zrtbench developers <zrtbench@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "processor benchmark: the Mandelbrot set in exact doubles on every processor")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The dependencies read from the program's own shared libraries
# (dpkg-shlibdeps), so they follow whatever it links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# zrtbench-plot's: the program runs without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, python3-matplotlib")
set(CPACK_STRIP_FILES ON)
include(CPack)
