# CPack: on Linux one Debian package per install component, on Windows one ZIP of everything.
# `cpack --config BUILD/CPackConfig.cmake` in a configured and built tree.

set(VOLARINHELPER_PACKAGE_MAINTAINER "VolarinHelper developers <volarinhelper@example.org>" CACHE STRING
    "The Maintainer field of the Debian packages")

set(CPACK_PACKAGE_NAME volarinhelper)
set(CPACK_PACKAGE_VENDOR VolarinHelper)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${VOLARINHELPER_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX packages)

# Only the components this build installs, in the order they depend on each other.
get_cmake_property(installed_components COMPONENTS)
set(CPACK_COMPONENTS_ALL "")
foreach(component IN ITEMS Runtime Development Toolkit Tool Simulator Python)
  if(component IN_LIST installed_components)
    list(APPEND CPACK_COMPONENTS_ALL ${component})
  endif()
endforeach()

# Debian shows the first line as the summary and wants every line under 80 characters.
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "VolarinHelper, a C++ library for Volarin fingerprint scanners
 The shared library, which drives a scanner through the maker's vlxVolarin.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "VolarinHelper development files
 Headers, the CMake package and the pkg-config file of VolarinHelper.")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)
set(CPACK_COMPONENT_TOOLKIT_DESCRIPTION "VolarinHelper capture toolkit
 Waiting for a finger, auto-capture, image quality and image files.")
set(CPACK_COMPONENT_TOOLKIT_DEPENDS Runtime)
set(CPACK_COMPONENT_TOOL_DESCRIPTION "volarin, a command-line tool for Volarin fingerprint scanners
 Shows what is connected, what it is and what it captures.")
set(CPACK_COMPONENT_TOOL_DEPENDS Runtime)
if("Toolkit" IN_LIST CPACK_COMPONENTS_ALL)
  list(APPEND CPACK_COMPONENT_TOOL_DEPENDS Toolkit)
endif()
set(CPACK_COMPONENT_SIMULATOR_DESCRIPTION "Simulated Volarin scanner library
 A stand-in for the maker's vlxVolarin, for tests and for running without a
 scanner, with its control interface vlxsim.h.")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "VolarinHelper for Python
 The volarinhelper package over the VolarinHelper library.")
set(CPACK_COMPONENT_PYTHON_DEPENDS Runtime)

if(WIN32)
  # One tree as `cmake --install` lays it: bin/ with the DLLs and volarin.exe, the simulator in
  # bin/VolarinHelper/, include/, lib/ with the import libraries, CMake package and pkg-config
  # files; at its top the Windows README, the licence and the changelog.
  install(FILES ${PROJECT_SOURCE_DIR}/docs/windows.md RENAME README.md DESTINATION . COMPONENT Runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION . COMPONENT Runtime)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME windows-x86_64)
  else()
    set(CPACK_SYSTEM_NAME windows-i686)
  endif()
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  # Depends on libc6, libstdc++6 and the rest from the binaries themselves; VolarinHelper's own
  # library is found in the Runtime package's staging tree.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(staging "${PROJECT_BINARY_DIR}/_CPack_Packages/Linux/DEB/${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-Linux")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
      "${staging}/Runtime/usr/${CMAKE_INSTALL_LIBDIR}" "${staging}/Toolkit/usr/${CMAKE_INSTALL_LIBDIR}")

  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libvolarinhelper${PROJECT_VERSION_MAJOR})
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvolarinhelper-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_TOOLKIT_PACKAGE_NAME libvolarinhelper-toolkit${PROJECT_VERSION_MAJOR})
  set(CPACK_DEBIAN_TOOL_PACKAGE_NAME volarin)
  set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
  # The tool runs on the simulator when asked to; a production machine has the maker's library.
  set(CPACK_DEBIAN_TOOL_PACKAGE_SUGGESTS "vlxvolarin-simulator, bash-completion")
  set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME vlxvolarin-simulator)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-volarinhelper)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, python3-numpy")
  # The shared libraries' packages tell dpkg to run ldconfig once, after all are unpacked.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/cmake/debian/triggers")
  set(CPACK_DEBIAN_TOOLKIT_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/cmake/debian/triggers")

  # Each package's copyright and Debian changelog, as Debian's tools expect them.
  set(VOLARINHELPER_DEBIAN_VERSION "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
  string(TIMESTAMP VOLARINHELPER_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.Debian.in ${PROJECT_BINARY_DIR}/debian/changelog.Debian @ONLY)
  execute_process(COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/debian/changelog.Debian
                  OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
  foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME} COMPONENT ${component})
  endforeach()
endif()

include(CPack)
