# Install time, Windows: puts beside the programs in bin/ the DLLs that they, the DLLs beside
# them and the plugins below bin/ load, with the DLLs those load in turn; Qt's own are there
# already. objdump reads the import tables, and each DLL is looked up in the compiler's
# library folders. One not found there is Windows' own (KERNEL32, USER32, UxTheme, ...):
# MinGW-w64 has an import library for each of those, and a DLL it has none for is missing
# from the build, which stops here.
# Set by TevrinWindowsPackage.cmake: TEVRIN_OBJDUMP, TEVRIN_COMPILER_LIBRARY_DIRS.
set(bin "${CMAKE_INSTALL_PREFIX}/bin")
file(GLOB programs "$ENV{DESTDIR}${bin}/*.exe")
file(GLOB libraries "$ENV{DESTDIR}${bin}/*.dll")
file(GLOB plugins "$ENV{DESTDIR}${bin}/*/*.dll")

set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND ${TEVRIN_OBJDUMP})
file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES ${programs}
    LIBRARIES ${libraries}
    MODULES ${plugins}
    DIRECTORIES ${TEVRIN_COMPILER_LIBRARY_DIRS}
    # Names are matched in lower case. Qt's DLLs are installed already; the API sets are
    # names that Windows maps to its own DLLs.
    PRE_EXCLUDE_REGEXES "^qt6" "^api-ms-win-" "^ext-ms-win-"
    RESOLVED_DEPENDENCIES_VAR shipped
    UNRESOLVED_DEPENDENCIES_VAR windows_own)

foreach(dll IN LISTS windows_own)
    string(REGEX REPLACE "\\.dll$" "" name "${dll}")
    set(import_library "")
    foreach(dir IN LISTS TEVRIN_COMPILER_LIBRARY_DIRS)
        if(EXISTS "${dir}/lib${name}.a")
            set(import_library "${dir}/lib${name}.a")
        endif()
    endforeach()
    if(NOT import_library)
        message(FATAL_ERROR "${dll} is loaded by the programs, but it is neither in the "
                            "compiler's library folders nor a DLL of Windows")
    endif()
endforeach()
list(SORT windows_own)
string(JOIN " " windows_list ${windows_own})
message(STATUS "Windows' own DLLs, not shipped: ${windows_list}")
file(INSTALL ${shipped} DESTINATION "${bin}")
