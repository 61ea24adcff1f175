# The 32-bit Windows program: mingw-w64's i686 compilers with POSIX threads (Debian's
# g++-mingw-w64-i686-posix), programs linked statically so they run without DLLs of ours.
# The libraries come from the prefixes scripts/win32-dependencies prints (CMAKE_PREFIX_PATH);
# test programs run under Wine (CMAKE_CROSSCOMPILING_EMULATOR, set by the caller).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(mingw_host i686-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_host}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_host}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_host})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Stripped (-s): the self-update downloads the launcher whole, and its debug sections would make
# it five times larger.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -s")
set(ZLIB_USE_STATIC_LIBS ON)
set(OPENSSL_USE_STATIC_LIBS ON)

# The prefixes of the libraries are roots to search too, or the search would look for them
# under the toolchain's own root only.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
# pkg-config finds the libraries' .pc files in their prefixes (CMake adds each prefix's
# lib/pkgconfig) and never the build machine's own.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${mingw_host}/lib/pkgconfig)
