# Shared warning set; CI turns warnings into errors with LUMADOC_WERROR.
function(lumadoc_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(LUMADOC_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
