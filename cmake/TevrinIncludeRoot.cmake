# Each part's library gets an include root that holds its own folder alone, under the
# part's name: "cipher/..." is all a user of tevrin_cipher reaches, and no file of a part
# can include a header of a part above it. tests/CMakeLists.txt checks the arrows.
#   tevrin_include_root(target name [FOLDER folder])
# links `folder` (this directory by default) as `name` inside the target's include root.
function(tevrin_include_root target name)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "FOLDER" "")
    set(folder ${CMAKE_CURRENT_SOURCE_DIR})
    if(arg_FOLDER)
        set(folder ${CMAKE_CURRENT_SOURCE_DIR}/${arg_FOLDER})
    endif()
    set(root ${CMAKE_CURRENT_BINARY_DIR}/${target}_include)
    get_filename_component(parent ${root}/${name} DIRECTORY)
    # A link left by an older layout of the folders, where a folder now has to be.
    if(IS_SYMLINK ${parent})
        file(REMOVE ${parent})
    endif()
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${folder} ${root}/${name} SYMBOLIC)
    target_include_directories(${target} PUBLIC ${root})
endfunction()
