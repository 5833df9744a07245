# CPack, before it zips the staged install tree: moves the contents of bin/ to the top, and
# strips the DLLs that come from elsewhere (CPack strips only the project's own targets).
file(GLOB staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin"
                                       "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/bin")
foreach(bin IN LISTS staged)
    get_filename_component(top ${bin} DIRECTORY)
    file(GLOB entries LIST_DIRECTORIES true RELATIVE ${bin} "${bin}/*")
    foreach(entry IN LISTS entries)
        file(RENAME ${bin}/${entry} ${top}/${entry})
    endforeach()
    file(REMOVE_RECURSE ${bin})
    file(GLOB_RECURSE dlls ${top}/*.dll)
    foreach(dll IN LISTS dlls)
        execute_process(COMMAND ${CPACK_TEVRIN_STRIP} --strip-unneeded ${dll} COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endforeach()
