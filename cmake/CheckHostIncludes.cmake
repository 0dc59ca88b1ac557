# Fails when a file of the host includes a header of the plug-in other than its ABI
# headers (plugin/abi/lumor/). Run with -DHOST_DIR=<the host's folder>.
file(GLOB_RECURSE files ${HOST_DIR}/*.cpp ${HOST_DIR}/*.h)
set(found "")
foreach(file ${files})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    if(line MATCHES "[\"<]([.][.]/)*(plugin|core|field|geometry|render|resources)/")
      string(APPEND found "\n  ${file}: ${line}")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "the host may include only the plug-in's ABI headers "
                      "(plugin/abi/lumor/):${found}")
endif()
