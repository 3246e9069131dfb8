# Cross-building for Windows with Debian's mingw-w64 compilers; included by the per-target
# toolchain files, which set VOLARIN_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model: std::thread and std::condition_variable need it with GCC 12.
find_program(CMAKE_C_COMPILER NAMES ${VOLARIN_MINGW_TRIPLE}-gcc-posix ${VOLARIN_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VOLARIN_MINGW_TRIPLE}-g++-posix ${VOLARIN_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VOLARIN_MINGW_TRIPLE}-windres)

# Libraries and packages come from the mingw-w64 tree and from what -DCMAKE_FIND_ROOT_PATH adds
# (an installed VolarinHelper, say), never from the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${VOLARIN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthread go into every module, so that executables run
# without the mingw runtime DLLs on the path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Windows finds a DLL in the executable's folder: every executable and DLL goes into one.
if(NOT DEFINED CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
endif()

# Tests and test discovery run the executables through Wine.
find_program(VOLARIN_WINE NAMES wine64 wine)
if(VOLARIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${VOLARIN_WINE}")
endif()
