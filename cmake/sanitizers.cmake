# CQ_SANITIZE: a comma-separated list for -fsanitize (address,undefined or thread), empty for none.
set(CQ_SANITIZE "" CACHE STRING "Sanitizers to build with")
if(CQ_SANITIZE)
  add_compile_options(-fsanitize=${CQ_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${CQ_SANITIZE})
  if(CQ_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# Clang links a sanitizer's runtime into programs only: a shared library built with one leaves the
# runtime's symbols to the program that loads it, so it cannot be linked with --no-undefined.
set(CQ_NO_UNDEFINED -Wl,--no-undefined)
if(CQ_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(CQ_NO_UNDEFINED "")
endif()

# CQ_FUZZ: the libFuzzer targets of tests/fuzz (Clang only); all code is built with the fuzzer's coverage.
option(CQ_FUZZ "Build the fuzz targets (Clang)" OFF)
set(CQ_FUZZ_SECONDS 30 CACHE STRING "How long CTest runs each fuzz target, in seconds")
if(CQ_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
