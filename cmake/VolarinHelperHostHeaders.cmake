# volarin_header_only_package(PACKAGE TARGET HEADER): the CMake package PACKAGE, which must
# provide TARGET. A cross build finds no host package, but a header-only library serves any
# target: there TARGET is made from the host's copy of the headers. Only the library's own
# folder is put on the include path, through a link in the build tree, never all of
# /usr/include, whose C library headers are not the target's.
function(volarin_header_only_package package target header)
  find_package(${package} CONFIG QUIET)
  if(TARGET ${target})
    return()
  endif()
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(${package} CONFIG REQUIRED)
  endif()
  string(REGEX REPLACE "/.*" "" folder "${header}")
  find_path(${package}_HOST_INCLUDE_DIR ${header} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ${package}_HOST_INCLUDE_DIR)
    message(FATAL_ERROR "${header} not found in /usr/include: install the package that has ${package}")
  endif()
  set(staging "${PROJECT_BINARY_DIR}/host-headers/${package}")
  file(MAKE_DIRECTORY "${staging}")
  file(CREATE_LINK "${${package}_HOST_INCLUDE_DIR}/${folder}" "${staging}/${folder}" SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE "${staging}")
endfunction()
