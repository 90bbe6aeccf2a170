# Compiler settings shared by every target of the project.
add_library(qm_build_options INTERFACE)
target_compile_options(qm_build_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                                                  -Wnon-virtual-dtor)
# With optimisation GCC 12 reports false -Wrestrict overlaps inside
# std::string (GCC bug 105329) and false -Wmaybe-uninitialized in
# std::optional<std::variant> (GCC bug 80635); neither says anything about our
# code. The sanitizer build (-O0) keeps both warnings.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(qm_build_options INTERFACE $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict -Wno-maybe-uninitialized>)
endif()
if(QM_WERROR)
  target_compile_options(qm_build_options INTERFACE -Werror)
endif()
if(QM_SANITIZE)
  target_compile_options(qm_build_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                    -fno-sanitize-recover=undefined)
  target_link_options(qm_build_options INTERFACE -fsanitize=address,undefined)
endif()
if(QM_TSAN)
  if(QM_SANITIZE)
    message(FATAL_ERROR "QM_TSAN and QM_SANITIZE cannot be combined")
  endif()
  target_compile_options(qm_build_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(qm_build_options INTERFACE -fsanitize=thread)
endif()
if(QM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QM_FUZZ needs clang (configure with CXX=clang++ CC=clang)")
  endif()
  target_compile_options(qm_build_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(qm_build_options INTERFACE -fsanitize=address,undefined)
endif()
