# The portable ZIP for Windows, tevrin-<version>-win64.zip: one folder with tevrin.exe, the Qt
# and MinGW runtime DLLs it loads and the Qt plugins it needs. There is no windeployqt for this
# Qt, so the files are named here.
set(TEVRIN_QT_PLUGINS
    Qt6::QWindowsIntegrationPlugin    # platforms/: the Windows desktop
    Qt6::QWindowsVistaStylePlugin     # styles/: the native look of buttons and scroll bars
    Qt6::QJpegPlugin                  # imageformats/: the splash and logo pictures
    Qt6::QICOPlugin                   # imageformats/: the window icon
)
foreach(library Core Gui Widgets)
    install(FILES $<TARGET_FILE:Qt6::${library}> DESTINATION bin)
endforeach()
foreach(plugin IN LISTS TEVRIN_QT_PLUGINS)
    get_target_property(type ${plugin} QT_PLUGIN_TYPE)
    install(FILES $<TARGET_FILE:${plugin}> DESTINATION bin/${type})
endforeach()
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        message(FATAL_ERROR "The compiler does not know where ${dll} is")
    endif()
    install(FILES ${path} DESTINATION bin)
endforeach()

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
