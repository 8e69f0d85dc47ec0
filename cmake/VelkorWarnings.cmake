function(velkor_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  target_compile_definitions(${target} PRIVATE QT_DEPRECATED_WARNINGS QT_MESSAGELOGCONTEXT)
endfunction()
