# SPDX-License-Identifier: MIT
# Each layer of the program is a library target that sees, through
# #include "folder/...", only its own folder and the folders of the layers it
# links. A target's include path is a folder of links under the build tree
# that holds its own source folder alone, so an include against the
# direction of the layers finds no file and fails the build.
#
#   skelvane_layer_includes(TARGET FOLDER...)
#
# FOLDER is a path from the source root (engine, ui/qt, ...).
function(skelvane_layer_includes target)
  set(root "${CMAKE_BINARY_DIR}/layers/${target}")
  foreach(folder IN LISTS ARGN)
    set(link "${root}/${folder}")
    get_filename_component(parent "${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    if(NOT IS_SYMLINK "${link}")
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${link}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC "$<BUILD_INTERFACE:${root}>")
endfunction()
