# CQ_SANITIZE: a comma-separated list for -fsanitize (address,undefined or thread), empty for none.
set(CQ_SANITIZE "" CACHE STRING "Sanitizers to build with")
if(CQ_SANITIZE)
  add_compile_options(-fsanitize=${CQ_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${CQ_SANITIZE})
  if(CQ_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()
