# The warnings every target of this project is built with.
function(volarin_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${VOLARINHELPER_WARNINGS_AS_ERRORS}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
                                             $<$<BOOL:${VOLARINHELPER_WARNINGS_AS_ERRORS}>:-Werror>)
  endif()
endfunction()
