# sim/README.md gives the number of scanner functions that the simulator stands in for: the
# number of rows of VLXVOLARIN_FUNCTIONS.
#
# -D: HEADER README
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
