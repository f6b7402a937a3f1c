add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wformat=2 -Werror=format-security -Werror=return-type)
include(CheckCXXCompilerFlag)
# No STB_GNU_UNIQUE symbols: a library that has them can never really be unloaded.
check_cxx_compiler_flag(-fno-gnu-unique CQ_HAS_NO_GNU_UNIQUE)
if(CQ_HAS_NO_GNU_UNIQUE)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-gnu-unique>)
endif()
