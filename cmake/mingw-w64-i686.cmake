# Cross build for 32-bit Windows with Debian's MinGW-w64 toolchain (g++-mingw-w64-i686): the
# shipped library Quarvelin_sfun.mexw32 and, for the 32-bit widths, the reference host and the
# tests. Debian's wine, where installed, runs the 32-bit programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

# The compilers of the POSIX thread model: GoogleTest needs std::mutex, which the win32 model
# of GCC 12 lacks. Its thread library is linked in statically like the rest of the run-time.
set(QUARVELIN_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QUARVELIN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUARVELIN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUARVELIN_MINGW_TRIPLET}-windres)
find_program(CMAKE_DLLTOOL ${QUARVELIN_MINGW_TRIPLET}-dlltool REQUIRED)
find_program(CMAKE_OBJDUMP ${QUARVELIN_MINGW_TRIPLET}-objdump REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${QUARVELIN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The old Windows C run-time neither terminates a cut vsnprintf nor writes two exponent digits
# for %g; MinGW's own standard-conforming printf family formats as the Linux builds do.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")

# The C and C++ run-times are linked in, so that every program and the shipped library need
# nothing beyond the system's libraries (and, for the library, the platform's).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

# The 32-bit programs run under wine when it is there: a wrapper keeps a prefix of its own in
# the build tree and sets it up once.
find_program(QUARVELIN_WINE wine)
if(QUARVELIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_CURRENT_LIST_DIR}/../bindings/w32/wine-run;${CMAKE_BINARY_DIR}/wine-prefix)
endif()
