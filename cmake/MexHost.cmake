# Finds the MEX host, reads the registered plug-ins (SCANALIGN_PLUGINS, from
# plugins.txt) and defines scanalign_add_mex(NAME SOURCES...).
#
# GNU Octave is found through mkoctfile, which reports where its mex.h and
# libraries live. MATLAB goes through CMake's own FindMatlab. testhost is the
# project's own host for tests (tests/testhost), natively or, with the
# toolchain file cmake/i686-w64-mingw32.cmake, as 32-bit Windows DLLs named
# NAME.mexw32. Either way the plug-in is a shared library exporting
# mexFunction, written to ${SCANALIGN_MEX_DIR} together with its help file
# NAME.m, and installed with it into ${SCANALIGN_INSTALL_DIR}.

set(SCANALIGN_MEX_DIR "${CMAKE_BINARY_DIR}/mex")
# cmake --install puts the plug-ins, their help files and the Octave tools in
# this one folder under the prefix, ready for addpath.
set(SCANALIGN_INSTALL_DIR "scanalign" CACHE STRING
    "Folder under the install prefix for the plug-ins, their help and the Octave tools")
set(SCANALIGN_HOST_FOUND FALSE)

# plugins.txt: a line NAME FOLDER per plug-in, and comments. The folders, each
# once, in the order of the list, are SCANALIGN_PLUGIN_FOLDERS.
file(STRINGS "${CMAKE_SOURCE_DIR}/plugins.txt" plugin_lines)
set(SCANALIGN_PLUGINS)
set(SCANALIGN_PLUGIN_FOLDERS)
foreach(line IN LISTS plugin_lines)
  if(line MATCHES "^([a-z0-9_]+)[ \t]+([a-z0-9_]+)$")
    list(APPEND SCANALIGN_PLUGINS ${CMAKE_MATCH_1})
    list(APPEND SCANALIGN_PLUGIN_FOLDERS ${CMAKE_MATCH_2})
    set(SCANALIGN_PLUGIN_FOLDER_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  elseif(NOT line MATCHES "^(#.*)?$")
    message(FATAL_ERROR "plugins.txt: '${line}' is not a line NAME FOLDER")
  endif()
endforeach()
list(REMOVE_DUPLICATES SCANALIGN_PLUGIN_FOLDERS)

if(SCANALIGN_HOST STREQUAL "octave")
  find_program(MKOCTFILE_EXECUTABLE mkoctfile REQUIRED)
  foreach(variable OCTINCLUDEDIR OCTLIBDIR)
    execute_process(COMMAND "${MKOCTFILE_EXECUTABLE}" -p ${variable}
                    OUTPUT_VARIABLE OCTAVE_${variable}
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  find_library(OCTAVE_OCTINTERP_LIBRARY octinterp PATHS "${OCTAVE_OCTLIBDIR}" NO_DEFAULT_PATH REQUIRED)
  find_library(OCTAVE_OCTAVE_LIBRARY octave PATHS "${OCTAVE_OCTLIBDIR}" NO_DEFAULT_PATH REQUIRED)
  add_library(mex_host INTERFACE)
  # SYSTEM: the host's headers are not held to our warning flags.
  target_include_directories(mex_host SYSTEM INTERFACE "${OCTAVE_OCTINCLUDEDIR}")
  target_link_libraries(mex_host INTERFACE ${OCTAVE_OCTINTERP_LIBRARY} ${OCTAVE_OCTAVE_LIBRARY})
  # Octave lets a pending Ctrl-C take effect inside mexEvalString (host_interrupt.cpp).
  target_compile_definitions(mex_host INTERFACE SCANALIGN_HOST_OCTAVE)
  set(SCANALIGN_HOST_FOUND TRUE)
  message(STATUS "MEX host: GNU Octave (${OCTAVE_OCTINCLUDEDIR})")
elseif(SCANALIGN_HOST STREQUAL "matlab")
  find_package(Matlab REQUIRED COMPONENTS MX_LIBRARY)
  add_library(mex_host INTERFACE)
  target_include_directories(mex_host SYSTEM INTERFACE "${Matlab_INCLUDE_DIRS}")
  target_link_libraries(mex_host INTERFACE ${Matlab_MEX_LIBRARY} ${Matlab_MX_LIBRARY})
  set(SCANALIGN_HOST_FOUND TRUE)
  message(STATUS "MEX host: MATLAB (${Matlab_ROOT_DIR})")
elseif(SCANALIGN_HOST STREQUAL "testhost")
  add_subdirectory("${CMAKE_SOURCE_DIR}/tests/testhost" "${CMAKE_BINARY_DIR}/testhost")
  set(SCANALIGN_HOST_FOUND TRUE)
  message(STATUS "MEX host: the project's test host")
elseif(NOT SCANALIGN_HOST STREQUAL "none")
  message(FATAL_ERROR "SCANALIGN_HOST must be octave, matlab, testhost or none, not '${SCANALIGN_HOST}'")
endif()

function(scanalign_add_mex name)
  # Everything else that builds or tests every plug-in finds it in the list.
  if(NOT "${CMAKE_SOURCE_DIR}/${SCANALIGN_PLUGIN_FOLDER_${name}}" STREQUAL CMAKE_CURRENT_SOURCE_DIR)
    message(FATAL_ERROR "plug-in ${name} is not listed in plugins.txt with its folder; "
                        "see README, \"Adding a plug-in\"")
  endif()
  if(SCANALIGN_HOST STREQUAL "matlab")
    matlab_add_mex(NAME ${name} MODULE SRC ${ARGN} LINK_TO core_host)
  else()
    add_library(${name} MODULE ${ARGN})
    target_link_libraries(${name} PRIVATE core_host)
    set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".mex")
  endif()
  if(WIN32 AND SCANALIGN_HOST STREQUAL "testhost")
    # The only export is mexFunction; the DLL imports nothing but the host's
    # libraries, KERNEL32 and msvcrt.
    target_sources(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/testhost/plugin.def")
    target_link_options(${name} PRIVATE -static-libgcc -static-libstdc++)
    set_target_properties(${name} PROPERTIES SUFFIX ".mexw32")
  endif()
  # help NAME reads the comment block of NAME.m lying beside NAME.mex. A
  # generator expression keeps multi-configuration generators from adding a
  # folder per configuration, which would part the plug-in from its help.
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "$<1:${SCANALIGN_MEX_DIR}>"
    RUNTIME_OUTPUT_DIRECTORY "$<1:${SCANALIGN_MEX_DIR}>")
  configure_file("${CMAKE_CURRENT_SOURCE_DIR}/${name}.m" "${SCANALIGN_MEX_DIR}/${name}.m" COPYONLY)
  install(TARGETS ${name} LIBRARY DESTINATION "${SCANALIGN_INSTALL_DIR}"
                          RUNTIME DESTINATION "${SCANALIGN_INSTALL_DIR}")
  install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/${name}.m" DESTINATION "${SCANALIGN_INSTALL_DIR}")
endfunction()
