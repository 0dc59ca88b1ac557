# Lumor.so: the plug-in's folders, its embedded resources, and one exported symbol.
set(LUMOR_PLUGIN_DIRS plugin core field geometry render)
set(plugin_sources "")
foreach(dir ${LUMOR_PLUGIN_DIRS})
  file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(APPEND plugin_sources ${dir_sources})
endforeach()

# resources/resources.txt lists "id type file"; the files become one generated source.
set(resource_manifest ${CMAKE_SOURCE_DIR}/resources/resources.txt)
file(STRINGS ${resource_manifest} resource_lines REGEX "^[0-9]")
set(resource_files "")
foreach(line ${resource_lines})
  string(REGEX REPLACE "^[0-9]+[ \t]+[A-Za-z_]+[ \t]+" "" file "${line}")
  list(APPEND resource_files ${CMAKE_SOURCE_DIR}/resources/${file})
endforeach()
set(resource_source ${CMAKE_BINARY_DIR}/generated/PluginResources.cpp)
add_custom_command(
  OUTPUT ${resource_source}
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${resource_manifest} -DOUTPUT=${resource_source}
          -P ${CMAKE_SOURCE_DIR}/cmake/EmbedResources.cmake
  DEPENDS ${resource_manifest} ${resource_files} ${CMAKE_SOURCE_DIR}/cmake/EmbedResources.cmake
  COMMENT "Embedding plug-in resources")

# The plug-in's interface to its host: the one part of the plug-in the host includes.
add_library(lumor_plugin_abi INTERFACE)
target_include_directories(lumor_plugin_abi INTERFACE ${CMAKE_SOURCE_DIR}/plugin/abi)
target_link_libraries(lumor_plugin_abi INTERFACE lumor_win)

# The code of Lumor.so, also linked straight into the plug-in's tests.
add_library(lumor_plugin_objects OBJECT ${plugin_sources} ${resource_source})
target_include_directories(lumor_plugin_objects PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(lumor_plugin_objects PUBLIC lumor_plugin_abi lumor_win lumor_gfx)
set_target_properties(lumor_plugin_objects PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

add_library(Lumor MODULE $<TARGET_OBJECTS:lumor_plugin_objects>)
target_link_libraries(Lumor PRIVATE lumor_win lumor_gfx)
set_target_properties(Lumor PROPERTIES PREFIX "" OUTPUT_NAME Lumor SUFFIX ".so"
  LINK_DEPENDS ${CMAKE_SOURCE_DIR}/plugin/Lumor.map)
target_link_options(Lumor PRIVATE -Wl,--version-script=${CMAKE_SOURCE_DIR}/plugin/Lumor.map)
# clang leaves the sanitizer runtime to the executable, so a sanitized module has
# undefined references to it by design.
if(NOT (LUMOR_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
  target_link_options(Lumor PRIVATE -Wl,--no-undefined)
endif()

install(TARGETS Lumor LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/lumor)
