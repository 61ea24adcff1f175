# Settings shared by every target built from our own code: strict warnings (failing the build
# when LAUNCHER_WERROR is on, as ./run-tests has it), and the sanitizers when LAUNCHER_SANITIZE
# is on.
function(launcher_own_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(LAUNCHER_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # GCC 12 reports a memcpy overlap inside std::string's operator+ that cannot happen once it
  # inlines at -O3, as Release builds (GCC bug 105329, fixed in GCC 13). Only there, so that
  # clang-tidy, reading the other configurations' commands, is not handed a GCC-only flag.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-restrict>)
  endif()
  if(LAUNCHER_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()
