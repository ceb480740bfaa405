# Delay-load import libraries for the Windows build. A DLL that is no KnownDLL, imported as usual,
# is looked for beside the program first: a winhttp.dll left in Downloads beside vendrel.exe would
# be loaded. Delay-loaded, it is loaded at the first call of one of its functions, by then from
# System32 only (SetDefaultDllDirectories at the program's start). The library is made once, at
# configure time, from the import library mingw-w64 ships: its functions, a .def file, dlltool.
find_program(VENDREL_DLLTOOL NAMES ${VENDREL_MINGW_PREFIX}-dlltool dlltool REQUIRED)
find_program(VENDREL_NM NAMES ${VENDREL_MINGW_PREFIX}-nm nm REQUIRED)

# vendrel_delay_loaded(<target> <dll>): an interface target that links <dll>.dll delay-loaded.
function(vendrel_delay_loaded target dll)
  find_library(VENDREL_IMPORT_${dll} NAMES lib${dll}.a ${dll} REQUIRED)
  set(folder ${CMAKE_BINARY_DIR}/delay_load)
  set(def ${folder}/${dll}.def)
  set(library ${folder}/lib${dll}_delayed.a)
  if(NOT EXISTS ${library} OR ${VENDREL_IMPORT_${dll}} IS_NEWER_THAN ${library})
    file(MAKE_DIRECTORY ${folder})
    execute_process(COMMAND ${VENDREL_NM} ${VENDREL_IMPORT_${dll}} OUTPUT_VARIABLE symbols
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "I __imp_[A-Za-z0-9_@]+" imports "${symbols}")
    list(TRANSFORM imports REPLACE "^I __imp_" "")
    list(REMOVE_DUPLICATES imports)
    list(SORT imports)
    list(LENGTH imports count)
    if(count EQUAL 0)
      message(FATAL_ERROR "no functions read from ${VENDREL_IMPORT_${dll}}")
    endif()
    list(JOIN imports "\n" exports)
    file(WRITE ${def} "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
    execute_process(COMMAND ${VENDREL_DLLTOOL} --input-def ${def} --output-delaylib ${library}
                            --dllname ${dll}.dll COMMAND_ERROR_IS_FATAL ANY)
  endif()
  add_library(${target} INTERFACE)
  # The delay helper (__delayLoadHelper2) comes from mingw-w64's runtime.
  target_link_libraries(${target} INTERFACE ${library})
endfunction()
