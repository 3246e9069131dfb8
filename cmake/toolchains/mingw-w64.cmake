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
# without the mingw runtime DLLs on the path. Not in 32 bits: there GCC unwinds with DWARF tables,
# and an exception crosses from one module into another only through the shared libgcc, so the
# runtime DLLs come from the compiler's folders (VOLARIN_MINGW_RUNTIME_DIRS).
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86")
  file(GLOB VOLARIN_MINGW_RUNTIME_DIRS LIST_DIRECTORIES true "/usr/lib/gcc/${VOLARIN_MINGW_TRIPLE}/*-posix")
  list(APPEND VOLARIN_MINGW_RUNTIME_DIRS "/usr/${VOLARIN_MINGW_TRIPLE}/lib")
else()
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
  set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
endif()

# Windows finds a DLL in the executable's folder: every executable and DLL goes into one.
if(NOT DEFINED CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
endif()

# Tests and test discovery run the executables through Wine.
# A 32-bit build needs the loader that runs 32-bit programs (Debian's wine32), which `wine` starts.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86")
  find_program(VOLARIN_WINE NAMES wine)
else()
  find_program(VOLARIN_WINE NAMES wine64 wine)
endif()
if(VOLARIN_WINE AND VOLARIN_MINGW_RUNTIME_DIRS)
  # Wine takes WINEPATH as the programs' PATH, where Windows finds the runtime DLLs; its ";"
  # cannot pass through a CMake list, so a small launcher sets it.
  set(wine_path "")
  foreach(dir IN LISTS VOLARIN_MINGW_RUNTIME_DIRS)
    string(REPLACE "/" "\\" dir "Z:${dir}")
    string(APPEND wine_path "${dir};")
  endforeach()
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/wine-with-runtime"
       CONTENT "#!/bin/sh\nWINEPATH='${wine_path}' exec '${VOLARIN_WINE}' \"$@\"\n" @ONLY)
  file(CHMOD "${CMAKE_BINARY_DIR}/wine-with-runtime" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-with-runtime")
elseif(VOLARIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${VOLARIN_WINE}")
endif()
