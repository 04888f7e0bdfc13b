# Fails when the program's import table names a DLL that Windows does not
# take from its known-DLL list: such an import is searched for in the
# program's own folder first, before System32. The common controls are the
# one exception: the manifest redirects them to the side-by-side assembly.
# cmake -DOBJDUMP=... -DPROGRAM=... -P ImportTable.cmake
cmake_minimum_required(VERSION 3.20)
set(allowed ADVAPI32.DLL COMCTL32.DLL COMDLG32.DLL GDI32.DLL KERNEL32.DLL MSVCRT.DLL OLE32.DLL OLEAUT32.DLL
            SHELL32.DLL SHLWAPI.DLL USER32.DLL)

execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${PROGRAM}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
if(NOT lines)
  message(FATAL_ERROR "no import table found in ${PROGRAM}")
endif()
set(unexpected)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOUPPER "${dll}" upper)
  if(NOT upper IN_LIST allowed)
    list(APPEND unexpected ${dll})
  endif()
endforeach()
if(unexpected)
  message(FATAL_ERROR "${PROGRAM} imports DLLs searched for beside the program: ${unexpected}")
endif()
message(STATUS "imports: ${lines}")
