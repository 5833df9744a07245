# Compiler warnings for everything compiled in this tree, which is the project's own code
# alone: Qt, GoogleTest and Google Benchmark come prebuilt (the Windows build makes its Qt
# and GoogleTest in configure runs of their own, see scripts/build-windows.sh). The presets
# make them errors with CMAKE_COMPILE_WARNING_AS_ERROR; `cmake --compile-no-warning-as-error`
# turns that off for one build.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options(-Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow)
endif()
