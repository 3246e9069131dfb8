# Installs the build tree into a fresh prefix, then configures, builds and tests the consumer
# project against that prefix alone, and checks what the installed library exports.
#
# -D: BUILD_DIR CONFIG PREFIX LIBDIR LIBRARY_FILE CONSUMER_SOURCE CONSUMER_BUILD GENERATOR CXX_COMPILER NM

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${result}): ${command}")
  endif()
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --config "${CONFIG}" --prefix "${PREFIX}")

# Nothing of the build tree may be found: only the prefix, and no LD_LIBRARY_PATH.
run(${CMAKE_COMMAND} -S "${CONSUMER_SOURCE}" -B "${CONSUMER_BUILD}" -G "${GENERATOR}"
    "-DCMAKE_BUILD_TYPE=${CONFIG}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_PREFIX_PATH=${PREFIX}"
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
