# The portable ZIP for Windows, tevrin-<version>-win64.zip: one folder with tevrin.exe, the Qt
# and MinGW runtime DLLs it loads and the Qt plugins it needs. There is no windeployqt for this
# Qt, so Qt's files are named here; the MinGW runtime DLLs are found at install time.
set(TEVRIN_QT_PLUGINS
    Qt6::QWindowsIntegrationPlugin    # platforms/: the Windows desktop
    Qt6::QWindowsVistaStylePlugin     # styles/: the native look of buttons and scroll bars
    Qt6::QJpegPlugin                  # imageformats/: the splash and logo pictures
    Qt6::QICOPlugin                   # imageformats/: the window icon
)
# CMake looks the names of DLLs up in lower case, as Windows may; on this file system that
# does not find Qt6Core.dll, so Qt's DLLs are named too.
foreach(library Core Gui Widgets)
    install(FILES $<TARGET_FILE:Qt6::${library}> DESTINATION bin)
endforeach()
foreach(plugin IN LISTS TEVRIN_QT_PLUGINS)
    get_target_property(type ${plugin} QT_PLUGIN_TYPE)
    install(FILES $<TARGET_FILE:${plugin}> DESTINATION bin/${type})
endforeach()

# The other DLLs that the programs, Qt and the plugins installed so far load (libstdc++,
# libgcc_s, winpthread), found by objdump in their import tables and looked up in the
# compiler's library folders, which also hold Windows' import libraries. These rules come
# after every program's.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-search-dirs
                OUTPUT_VARIABLE search_dirs COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "\nlibraries: =([^\n]*)" _ "\n${search_dirs}")
string(REPLACE ":" ";" library_dirs "${CMAKE_MATCH_1}")
set(compiler_library_dirs "")
foreach(dir IN LISTS library_dirs)
    cmake_path(NORMAL_PATH dir)
    list(APPEND compiler_library_dirs ${dir})
endforeach()
if(NOT compiler_library_dirs)
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} names no library folders")
endif()
install(CODE "
    set(TEVRIN_OBJDUMP [[${CMAKE_OBJDUMP}]])
    set(TEVRIN_COMPILER_LIBRARY_DIRS [[${compiler_library_dirs}]])")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TevrinWindowsRuntime.cmake)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tevrin)
set(CPACK_PACKAGE_VENDOR "Tevrin")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME tevrin-${PROJECT_VERSION}-win64)
set(TEVRIN_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/${CPACK_PACKAGE_FILE_NAME}.zip)
set(CPACK_STRIP_FILES ON)
# The program sits at the top of the folder with its DLLs beside it, as a portable
# program does; the install tree's bin/ is only where the install rules put it.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/TevrinZipLayout.cmake)
set(CPACK_TEVRIN_STRIP ${CMAKE_STRIP})
include(CPack)
