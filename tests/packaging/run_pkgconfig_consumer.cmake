# Installs the build tree into a fresh prefix, then compiles and runs a consumer with the flags
# that pkg-config gives for that prefix alone: no CMake package, no build tree, no LD_LIBRARY_PATH.
#
# -D: BUILD_DIR CONFIG PREFIX LIBDIR SOURCE OUTPUT CXX_COMPILER PKG_CONFIG VERSION

function(run output_variable)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${result}): ${command}\n${output}")
  endif()
  set(${output_variable} "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
run(ignored ${CMAKE_COMMAND} --install "${BUILD_DIR}" --config "${CONFIG}" --prefix "${PREFIX}")

# Only the prefix's own .pc files, none of the machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${PREFIX}/${LIBDIR}/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
# The library alone, then the toolkit, whose file brings the library's flags along.
foreach(module IN ITEMS volarinhelper volarinhelper-toolkit)
  run(version "${PKG_CONFIG}" --modversion ${module})
  if(NOT version STREQUAL VERSION)
    message(FATAL_ERROR "pkg-config reports version ${version} of ${module}, the project is ${VERSION}")
  endif()
  run(cflags "${PKG_CONFIG}" --cflags ${module})
  run(libs "${PKG_CONFIG}" --libs ${module})
  run(libdir "${PKG_CONFIG}" --variable=libdir ${module})
  file(REAL_PATH "${libdir}" libdir)
  if(NOT libdir STREQUAL "${PREFIX}/${LIBDIR}")
    message(FATAL_ERROR "pkg-config's libdir ${libdir} of ${module} is not the prefix's ${PREFIX}/${LIBDIR}")
  endif()

  separate_arguments(cflags UNIX_COMMAND "${cflags}")
  separate_arguments(libs UNIX_COMMAND "${libs}")
  set(defines "")
  if(module STREQUAL "volarinhelper-toolkit")
    set(defines -DVOLARINHELPER_CONSUMER_TOOLKIT)
  endif()
  run(ignored "${CXX_COMPILER}" -std=c++20 ${defines} ${cflags} "${SOURCE}" -o "${OUTPUT}-${module}" ${libs}
      "-Wl,-rpath,${libdir}")
  run(consumer_output ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH VOLARINHELPER_SCANNER_LIBRARY=simulator
      "${OUTPUT}-${module}")
  message(STATUS "${module}: ${consumer_output}")
endforeach()
