# moxvale_warnings(target): the warning set every target of ours builds with.
function(moxvale_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
    -Wformat=2)
  if(MOXVALE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
