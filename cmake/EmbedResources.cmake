# Turns the files of a resource manifest into a source that registers them with the
# windowing platform when the module loads. Run with -DMANIFEST=... -DOUTPUT=...
get_filename_component(base ${MANIFEST} DIRECTORY)
file(STRINGS ${MANIFEST} lines REGEX "^[0-9]")
set(arrays "")
set(entries "")
set(index 0)
foreach(line ${lines})
  string(REGEX MATCH "^([0-9]+)[ \t]+([A-Za-z_]+)[ \t]+(.+)$" ok "${line}")
  if(NOT ok)
    message(FATAL_ERROR "bad resource line: ${line}")
  endif()
  set(id ${CMAKE_MATCH_1})
  set(kind ${CMAKE_MATCH_2})
  set(file ${CMAKE_MATCH_3})
  if(kind STREQUAL "RCDATA")
    set(type 10)
  elseif(kind STREQUAL "DIALOG")
    set(type 5)
  else()
    message(FATAL_ERROR "unknown resource type ${kind}")
  endif()
  file(READ ${base}/${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "alignas(4) const unsigned char resource${index}[] = {${bytes} 0};\n")
  string(APPEND entries "    {${type}, ${id}, resource${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from resources/resources.txt; do not edit.
#include <lumor/WinHooks.h>

namespace {
${arrays}
const lw::ResourceEntry kResources[] = {
${entries}    {0, 0, nullptr, 0},  // keeps the table non-empty; not counted
};

struct Registration {
    Registration() { lw::RegisterModuleResources(kResources, sizeof kResources / sizeof kResources[0] - 1); }
} registration;
}  // namespace
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
