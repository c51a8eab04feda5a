# Cross-building for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads compilers, which give
# std::thread and std::mutex). Use with
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The libraries the programs need are built from Debian's source packages by
# tools/windows_deps.sh into RUVEX_WINDOWS_DEPS (default: build-windows-deps/ beside the source).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(RUVEX_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${RUVEX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RUVEX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RUVEX_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${RUVEX_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_STRIP ${RUVEX_MINGW_TRIPLE}-strip CACHE FILEPATH "")
set(CMAKE_RANLIB ${RUVEX_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT RUVEX_WINDOWS_DEPS)
  if(DEFINED ENV{RUVEX_WINDOWS_DEPS})
    set(RUVEX_WINDOWS_DEPS $ENV{RUVEX_WINDOWS_DEPS})
  else()
    get_filename_component(RUVEX_WINDOWS_DEPS ${CMAKE_CURRENT_LIST_DIR}/../build-windows-deps/prefix ABSOLUTE)
  endif()
endif()
set(RUVEX_WINDOWS_DEPS ${RUVEX_WINDOWS_DEPS} CACHE PATH "Where tools/windows_deps.sh installed the libraries")

set(CMAKE_FIND_ROOT_PATH /usr/${RUVEX_MINGW_TRIPLE} ${RUVEX_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${RUVEX_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# One program file each, with the C and C++ runtimes and the threads library inside: nothing to
# install beside it. Windows 10 or later (the long-path and NLS functions the programs use).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)

# The cross-built tests run under Wine.
find_program(RUVEX_WINE NAMES wine wine64)
if(RUVEX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RUVEX_WINE})
endif()
