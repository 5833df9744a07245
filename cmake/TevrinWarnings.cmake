# Compiler warnings on the project's own targets, set per target so that code built from
# elsewhere into the same tree keeps its own settings. The presets CI uses make them errors.
option(TEVRIN_WARNINGS_AS_ERRORS "Treat compiler warnings in the project's targets as errors" OFF)

set(TEVRIN_WARNING_OPTIONS "")
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set(TEVRIN_WARNING_OPTIONS -Wall -Wextra -Wpedantic)
    if(TEVRIN_WARNINGS_AS_ERRORS)
        list(APPEND TEVRIN_WARNING_OPTIONS -Werror)
    endif()
endif()

# Gives every compiled target defined in a directory and its subdirectories the warnings.
function(tevrin_target_warnings directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            target_compile_options(${target} PRIVATE ${TEVRIN_WARNING_OPTIONS})
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        tevrin_target_warnings(${subdirectory})
    endforeach()
endfunction()
