# volarin_install_pkg_config(NAME COMPONENT): configures cmake/NAME.pc.in and installs NAME.pc into
# the library folder's pkgconfig/. The file finds its prefix from its own place, so that an
# unpacked or moved tree works.
function(volarin_install_pkg_config name component)
  file(RELATIVE_PATH VOLARINHELPER_PC_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  # mingw-w64 names the import library by its file, so that -static, which links the compiler's
  # runtime into the program, still finds it (it would look for a static libVolarinHelper.a).
  if(MINGW)
    set(VOLARINHELPER_PC_LIBRARY "-l:lib")
    set(VOLARINHELPER_PC_LIBRARY_SUFFIX ".dll.a")
  else()
    set(VOLARINHELPER_PC_LIBRARY "-l")
    set(VOLARINHELPER_PC_LIBRARY_SUFFIX "")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${name}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT ${component})
endfunction()
