# GoogleTest for a cross build: compiled from Debian's own sources (package googletest) with
# the cross compiler, since the host's libraries cannot be linked. Provides the same targets
# as find_package(GTest): GTest::gtest, GTest::gtest_main, GTest::gmock, GTest::gmock_main.
set(VOLARIN_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources for the cross build")
if(NOT EXISTS "${VOLARIN_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest sources not found in ${VOLARIN_GOOGLETEST_SOURCE_DIR}: install googletest")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory("${VOLARIN_GOOGLETEST_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
