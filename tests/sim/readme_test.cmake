# sim/README.md holds to the code: its number of scanner functions is the number of rows of
# VLXVOLARIN_FUNCTIONS, and every variable of its environment table is one the simulator knows
# (a probe run with all of them set warns of none).
#
# -D: HEADER README PROBE WORK [EMULATOR, which runs the probe of a cross build]
file(READ "${HEADER}" header)
# Counted in the text: each row ends in a backslash, which a CMake list would take for an escape.
string(REGEX MATCHALL "\n +X\\(" rows "${header}")
list(LENGTH rows count)
file(READ "${README}" readme)
if(NOT readme MATCHES "the same ([0-9]+) functions")
  message(FATAL_ERROR "${README} does not say how many functions the simulator has")
endif()
if(NOT CMAKE_MATCH_1 EQUAL count)
  message(FATAL_ERROR "${README} says ${CMAKE_MATCH_1} functions, ${HEADER} lists ${count}")
endif()

string(REGEX MATCHALL "\n\\| `VLXSIM_[A-Z_]+`" documented "${readme}")
set(variables "")
foreach(row IN LISTS documented)
  string(REGEX REPLACE "^\n\\| `(VLXSIM_[A-Z_]+)`$" "\\1" name "${row}")
  list(APPEND variables "${name}=x")
endforeach()
list(LENGTH variables documented_count)
if(documented_count LESS 5)
  message(FATAL_ERROR "${README}'s environment table lists ${documented_count} variables")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${variables} ${EMULATOR} "${PROBE}" open
  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the probe failed (${result}): ${errors}")
endif()
if(errors MATCHES "does not know")
  message(FATAL_ERROR "the simulator does not know a variable that ${README} documents: ${errors}")
endif()
