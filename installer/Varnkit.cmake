# The Varnkit program: the window, the Win32 sides of ISystem and IProcesses,
# the entry, and the resources with the packed payload. Windows only.
if(NOT WIN32)
  return()
endif()

# The payload carries the worker built in this tree (worker/ is configured
# before installer/).
if(NOT TARGET Readlet)
  message(FATAL_ERROR "Varnkit needs the worker target Readlet")
endif()

include(${CMAKE_SOURCE_DIR}/payload/Payload.cmake)
varnkit_payload_zip(varnkit_zip Readlet)

add_executable(Varnkit WIN32 WinMain_win.cpp CommandLine_win.cpp Main_win.cpp SystemLibrary_win.cpp System_win.cpp
  Processes_win.cpp Varnkit.rc)
target_link_libraries(Varnkit PRIVATE varn_installer varn_shellfolder)
target_link_options(Varnkit PRIVATE -municode)
# The resource compiler finds Varnkit.manifest here and install.zip in the
# binary folder; both are rebuilt into the program when they change.
target_include_directories(Varnkit PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR})
set_source_files_properties(Varnkit.rc PROPERTIES
  OBJECT_DEPENDS "${varnkit_zip};${CMAKE_CURRENT_SOURCE_DIR}/Varnkit.manifest")

varn_unit_test(installer_system_win_tests tests/SystemWinTest.cpp tests/ProcessesWinTest.cpp System_win.cpp
  Processes_win.cpp SystemLibrary_win.cpp LIBS varn_installer varn_shellfolder)
add_subdirectory(tests/e2e)

# The built program's import table, checked without running it.
if(BUILD_TESTING)
  add_test(NAME installer.import_table COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
    -DPROGRAM=$<TARGET_FILE:Varnkit> -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/ImportTable.cmake)
endif()
