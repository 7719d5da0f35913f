# The module KZ3.OCX: the plug-in's code linked against the platform only, showing a host its four
# exports and nothing else. Included by plugin/CMakeLists.txt.

# Bitmap 1 and icon 1 are real image files, embedded as byte arrays.
set(kz3_image_dir ${CMAKE_CURRENT_SOURCE_DIR}/res/images)
set(kz3_image_source ${CMAKE_CURRENT_BINARY_DIR}/res/ImageData.cpp)
add_custom_command(
  OUTPUT ${kz3_image_source}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${kz3_image_source} -DNAMES=Bitmap1,Icon1
          -DFILES=${kz3_image_dir}/kz3.bmp,${kz3_image_dir}/kz3.ico -P ${kz3_image_dir}/Embed.cmake
  DEPENDS ${kz3_image_dir}/kz3.bmp ${kz3_image_dir}/kz3.ico ${kz3_image_dir}/Embed.cmake
  COMMENT "Embedding the module's bitmap and icon"
  VERBATIM)
target_sources(kz3plugin_core PRIVATE ${kz3_image_source})

add_library(KZ3 MODULE ${plugin_control_sources})
target_link_libraries(KZ3 PRIVATE kz3plugin_core kz3platform)
set_target_properties(KZ3 PROPERTIES
  OUTPUT_NAME "KZ3.OCX"
  PREFIX ""
  SUFFIX ""
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/control/KZ3.map)
# Everything but the exports stays inside the module and binds to the module's own definitions,
# so a host that links the same plug-in code (the unit tests) never mixes the two.
target_link_options(KZ3 PRIVATE -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/control/KZ3.map)
if(NOT KZ3_SANITIZE)
  target_link_options(KZ3 PRIVATE -Wl,--no-undefined)
endif()
