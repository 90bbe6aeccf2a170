# Compiler settings shared by every target of the project.
add_library(qm_build_options INTERFACE)
target_compile_options(qm_build_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                                                  -Wnon-virtual-dtor)
if(QM_WERROR)
  target_compile_options(qm_build_options INTERFACE -Werror)
endif()
if(QM_SANITIZE)
  target_compile_options(qm_build_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                    -fno-sanitize-recover=undefined)
  target_link_options(qm_build_options INTERFACE -fsanitize=address,undefined)
endif()
if(QM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QM_FUZZ needs clang (configure with CXX=clang++ CC=clang)")
  endif()
  target_compile_options(qm_build_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(qm_build_options INTERFACE -fsanitize=address,undefined)
endif()
