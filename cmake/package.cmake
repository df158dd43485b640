# The Linux program's install and its Debian package: zrtbench and
# zrtbench-fleet and zrtbench-plot in bin/, the Slurm health check
# zrtbench-healthcheck in sbin/, their manual pages in share/man/, packed by
# CPack with the shared libraries the program links declared as dependencies
# (SDL2, X11, the C++ runtime), and Python 3, which the scripts run on.
include(GNUInstallDirs)
install(TARGETS zrtbench RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The chart of a long screen's log, a Python script beside the program.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/zrtbench-plot DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/zrtbench-fleet DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/zrtbench-healthcheck DESTINATION ${CMAKE_INSTALL_SBINDIR})
# The scripts' shared module, where each finds it from its own folder
# (bin/ or sbin/): ../share/zrtbench/python.
install(FILES ${CMAKE_SOURCE_DIR}/tools/zrtbench_common.py DESTINATION ${CMAKE_INSTALL_DATADIR}/zrtbench/python)
# The alerting and recording rules, for a Prometheus server's rule_files.
install(FILES ${CMAKE_SOURCE_DIR}/tools/prometheus/zrtbench.rules.yml DESTINATION ${CMAKE_INSTALL_DATADIR}/zrtbench/prometheus)

# The pages compressed, as Debian keeps them; -n leaves out the time, so the
# same page packs the same way.
set(manPages)
foreach(page zrtbench.1 zrtbench-fleet.1 zrtbench-healthcheck.8)
  string(REGEX MATCH "[0-9]$" section ${page})
  set(packed ${CMAKE_BINARY_DIR}/${page}.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/docs/${page} > ${packed}
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/${page}
    VERBATIM)
  install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  list(APPEND manPages ${packed})
endforeach()
add_custom_target(zrt_man_page ALL DEPENDS ${manPages})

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
# zrtbench-fleet's and zrtbench-healthcheck's interpreter.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")
# zrtbench-plot's: the program runs without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, python3-matplotlib")
# The cluster's parts the scripts call, where a node has them.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "slurm-client, prometheus-node-exporter, prometheus")
set(CPACK_STRIP_FILES ON)
include(CPack)
