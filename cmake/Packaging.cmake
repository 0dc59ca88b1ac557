# The Debian package (scripts/package.sh): CPack's DEB generator, with the debug symbols
# split into a -dbgsym package and the dependencies read from what the binaries link.
# Assets that only a package needs (the hicolor PNGs, the Debian changelog and
# copyright) are made here too; a plain `cmake --install` gets them as well where the
# tools exist.

# The icon in the sizes desktops look up first; the SVG stays the scalable one.
find_program(LUMOR_RSVG_CONVERT rsvg-convert)
if(LUMOR_RSVG_CONVERT)
  foreach(size 16 22 24 32 48 64 128 256)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/lumor.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${LUMOR_RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
              ${CMAKE_SOURCE_DIR}/host/lumor.svg
      DEPENDS ${CMAKE_SOURCE_DIR}/host/lumor.svg VERBATIM)
    list(APPEND lumor_icon_pngs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(lumor_icons ALL DEPENDS ${lumor_icon_pngs})
else()
  message(STATUS "rsvg-convert not found: only the scalable icon is installed")
endif()

# The release date is the last commit's, so the same tree gives the same package.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(lumor_epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE lumor_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT lumor_epoch)
    set(lumor_epoch 0)
  endif()
endif()
set(ENV{SOURCE_DATE_EPOCH} ${lumor_epoch})
string(TIMESTAMP LUMOR_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP LUMOR_RELEASE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)

configure_file(${CMAKE_SOURCE_DIR}/packaging/lumor.metainfo.xml
  ${CMAKE_BINARY_DIR}/packaging/org.lumor.Lumor.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/org.lumor.Lumor.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

if(LUMOR_DEBIAN_DOCS)
  set(LUMOR_PACKAGE_MAINTAINER "Lumor developers <lumor@lumor.org>")
  configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in
    ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/packaging/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog VERBATIM)
  add_custom_target(lumor_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumor)
  # Debian's manual pages are compressed; host/ installs the plain one otherwise.
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/lumor.1.gz
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/docs/lumor.1 > ${CMAKE_BINARY_DIR}/packaging/lumor.1.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/lumor.1 VERBATIM)
  add_custom_target(lumor_man_gz ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/lumor.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/lumor.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# FFmpeg, the sound server's library and sd-bus are opened at run time, so the linker's view that
# shlibdeps reads misses them: name their packages from the libraries this build found.
function(lumor_package_of_library soname out)
  execute_process(COMMAND dpkg-query -S "*/${soname}" OUTPUT_VARIABLE owners
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  set(${out} "" PARENT_SCOPE)
  if(NOT status EQUAL 0 OR NOT owners)
    return()
  endif()
  string(REGEX MATCH "^([^:,]+)" package "${owners}")
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${package}
    OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REGEX REPLACE "-[^-]*$" "" upstream "${version}")
  set(${out} "${package} (>= ${upstream})" PARENT_SCOPE)
endfunction()

set(lumor_run_time_depends "")
list(GET FFMPEG_INCLUDE_DIRS 0 lumor_ffmpeg_include)
foreach(lib avformat avcodec avutil swresample swscale)
  string(TOUPPER ${lib} upper)
  set(header "")
  foreach(name version_major.h version.h)
    if(EXISTS ${lumor_ffmpeg_include}/lib${lib}/${name})
      file(READ ${lumor_ffmpeg_include}/lib${lib}/${name} text)
      string(APPEND header "${text}")
    endif()
  endforeach()
  if(NOT header MATCHES "LIB${upper}_VERSION_MAJOR +([0-9]+)")
    message(WARNING "no major version of lib${lib} found: the package will not depend on it")
    continue()
  endif()
  lumor_package_of_library("lib${lib}.so.${CMAKE_MATCH_1}" dep)
  if(dep)
    list(APPEND lumor_run_time_depends "${dep}")
  endif()
endforeach()
lumor_package_of_library("libpulse.so.0" lumor_pulse_package)
lumor_package_of_library("libsystemd.so.0" lumor_bus_package)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Lumor developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "music visualizer that draws a moving landscape")
# The synopsis comes from the summary; this is the long text under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Lumor draws the music as a moving landscape: a square field of objects,\nthe frequency bands across and the recent past behind, each lifted by its\nband's level, lit by one light that casts shadows and seen by a camera on a\nclosed path.\n\nIt plays files, folders and play lists, visualizes what the computer plays,\nand renders a song to a video offline. No GPU is needed.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Lumor developers <lumor@lumor.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://lumor.org/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Lumor.so and the platform libraries are the package's private libraries, beside each other.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1-mesa-dri")
foreach(dep IN LISTS lumor_run_time_depends)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${dep}")
endforeach()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-user-dirs")
# The sound server's device names and the session bus are used when their libraries load.
foreach(dep IN ITEMS "${lumor_pulse_package}" "${lumor_bus_package}")
  if(dep)
    string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", ${dep}")
  endif()
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
