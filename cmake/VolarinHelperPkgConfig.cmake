# volarin_install_pkg_config(NAME COMPONENT): configures cmake/NAME.pc.in and installs NAME.pc into
# the library folder's pkgconfig/. The file finds its prefix from its own place, so that an
# unpacked or moved tree works.
function(volarin_install_pkg_config name component)
  file(RELATIVE_PATH VOLARINHELPER_PC_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${name}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT ${component})
endfunction()
