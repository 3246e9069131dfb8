# Installs the build tree into a fresh prefix, checks that nothing installed leads the loader to
# the simulator, then configures, builds and tests the consumer project against that prefix
# alone, and checks what the installed library exports.
#
# -D: BUILD_DIR CONFIG PREFIX LIBDIR LIBRARY_FILE CONSUMER_SOURCE CONSUMER_BUILD GENERATOR CXX_COMPILER NM
#     READELF STAND_IN_DIR

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${result}): ${command}")
  endif()
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --config "${CONFIG}" --prefix "${PREFIX}")

set(simulator_dir "${PREFIX}/${LIBDIR}/VolarinHelper")
if(NOT EXISTS "${simulator_dir}/libvlxVolarin.so")
  message(FATAL_ERROR "the simulator is not installed in ${simulator_dir}")
endif()

# No installed program or library may carry an RPATH or RUNPATH entry that reaches the
# simulator's folder (or the build tree): the maker's library, wherever the system has it, must win.
file(GLOB_RECURSE installed LIST_DIRECTORIES false "${PREFIX}/*")
set(reaching "")
foreach(file IN LISTS installed)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  execute_process(COMMAND "${READELF}" -d "${file}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${READELF} failed on ${file}")
  endif()
  get_filename_component(origin "${file}" DIRECTORY)
  string(REGEX MATCHALL "Library r(un)?path: \\[[^]]*\\]" paths "${dynamic}")
  foreach(path_entry IN LISTS paths)
    string(REGEX REPLACE "^Library r(un)?path: \\[(.*)\\]$" "\\2" folders "${path_entry}")
    string(REPLACE ":" ";" folders "${folders}")
    foreach(folder IN LISTS folders)
      string(REGEX REPLACE "\\$(ORIGIN|{ORIGIN})" "${origin}" resolved "${folder}")
      cmake_path(NORMAL_PATH resolved)
      string(REGEX REPLACE "/$" "" resolved "${resolved}")
      cmake_path(IS_PREFIX simulator_dir "${resolved}" NORMALIZE in_simulator)
      cmake_path(IS_PREFIX BUILD_DIR "${resolved}" NORMALIZE in_build)
      cmake_path(IS_PREFIX PREFIX "${resolved}" NORMALIZE in_prefix)
      if(in_simulator OR (in_build AND NOT in_prefix))
        string(APPEND reaching "  ${file}: ${folder}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
# Nor may the CMake package hand its users a link folder or run path there.
file(GLOB package_files "${PREFIX}/${LIBDIR}/cmake/VolarinHelper/*.cmake")
foreach(file IN LISTS package_files)
  file(READ "${file}" text)
  string(TOLOWER "${text}" lowered)
  if(lowered MATCHES "rpath|runpath|link_directories" OR text MATCHES "/${LIBDIR}/VolarinHelper([/\";]|$)")
    string(APPEND reaching "  ${file}\n")
  endif()
endforeach()
if(reaching)
  message(FATAL_ERROR "installed files that lead the loader to the simulator:\n${reaching}")
endif()

# Nothing of the build tree may be found: only the prefix, and no LD_LIBRARY_PATH.
run(${CMAKE_COMMAND} -S "${CONSUMER_SOURCE}" -B "${CONSUMER_BUILD}" -G "${GENERATOR}"
    "-DCMAKE_BUILD_TYPE=${CONFIG}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_PREFIX_PATH=${PREFIX}"
    "-DSTAND_IN_DIR=${STAND_IN_DIR}"
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build "${CONSUMER_BUILD}" --config "${CONFIG}")
run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
    ${CMAKE_CTEST_COMMAND} --test-dir "${CONSUMER_BUILD}" -C "${CONFIG}" --output-on-failure)

# Exported: the public classes of namespace VolarinHelper (their private members too, since the
# whole class is exported), and the weak std:: template instances that libstdc++ declares with
# default visibility (shared_ptr's control block, to_chars' digit table), which a hidden-by-default
# build cannot hide. Nothing of VolarinHelper::detail, and none of the scanner library's names.
if(NM)
  execute_process(COMMAND "${NM}" -D --defined-only -C "${PREFIX}/${LIBDIR}/${LIBRARY_FILE}"
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${PREFIX}/${LIBDIR}/${LIBRARY_FILE}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  set(unexpected "")
  foreach(line IN LISTS lines)
    # "<address> <type> <name>"
    if(NOT line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.*)$")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^(typeinfo name for |typeinfo for |vtable for |guard variable for )" "" entity "${name}")
    if(name MATCHES "VolarinHelper::detail|vlxsim|vlxScan|vlxGet|vlxSet")
      string(APPEND unexpected "  ${name}\n")
    # clang's demangler puts a function's return type before a static local of it ("void std::...").
    elseif(NOT entity MATCHES "^([a-z ]+ )?(VolarinHelper::|std::)")
      string(APPEND unexpected "  ${name}\n")
    endif()
  endforeach()
  if(unexpected)
    message(FATAL_ERROR "the installed library exports more than its public API:\n${unexpected}")
  endif()
endif()
