# Unit tests build natively (run directly) and cross-built (run under Wine
# through the harness's runner, in the build tree's own prefix).
if(BUILD_TESTING)
  if(WIN32)
    if(NOT TARGET gtest)
      set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
      set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
      # googletest looks for Python only for its own tests, which are not
      # built here; the search starts the interpreter several times.
      set(CMAKE_DISABLE_FIND_PACKAGE_Python ON)
      add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
      unset(CMAKE_DISABLE_FIND_PACKAGE_Python)
      # Only the tests run it: optimised as little as they are.
      foreach(lib gtest gmock gtest_main)
        target_compile_options(${lib} PRIVATE $<$<CONFIG:Release>:-O1>)
      endforeach()
    endif()
    set(VARN_GTEST_LIBS gtest gmock gtest_main)
  else()
    find_package(GTest REQUIRED)
    set(VARN_GTEST_LIBS GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
endif()

set(VARN_WINE_RUN ${CMAKE_SOURCE_DIR}/tests/wine/wine-run)
# wine-run's answer for a 32-bit program on a machine that cannot run one.
set(VARN_WINE_SKIP_CODE 77)

# varn_unit_test(NAME src... LIBS lib...)
function(varn_unit_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${VARN_GTEST_LIBS})
  # A target's test files compile in batches (unity builds): gtest and gmock
  # are parsed once a batch instead of once a file, which more than halves
  # the trees' build time. So two test files of one target cannot both
  # define a helper of the same name. In a batch a test's fixture from an
  # anonymous namespace is no longer in the main file, which GCC warns
  # about although nothing is wrong.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  # The shipped code keeps the release flags; test code is optimised only
  # as far as GCC's flow warnings need, which compiles it three times faster.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-O1>)
  if(WIN32)
    add_test(NAME win.${name} COMMAND ${VARN_WINE_RUN} ${CMAKE_BINARY_DIR} $<TARGET_FILE:${name}>)
    set_tests_properties(win.${name} PROPERTIES FIXTURES_REQUIRED wine LABELS wine
      SKIP_RETURN_CODE ${VARN_WINE_SKIP_CODE})
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS native)
  endif()
endfunction()

# varn_wine_e2e_test(e2e/NAME_test.py [TIMEOUT seconds])
# Registers a Python unittest module that drives Windows programs in the
# build tree's Wine prefix (it imports varnwine, and varnsupport from
# tests/support) as the test e2e.NAME: every end-to-end test has one pattern
# of place, file and test name. Cross build only. The tests share one
# desktop and one clipboard, so they run one at a time.
function(varn_wine_e2e_test script)
  if(NOT BUILD_TESTING OR NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  get_filename_component(script_path ${script} ABSOLUTE)
  get_filename_component(script_folder ${script_path} DIRECTORY)
  get_filename_component(script_folder ${script_folder} NAME)
  get_filename_component(script_name ${script_path} NAME)
  if(NOT script_folder STREQUAL "e2e" OR NOT script_name MATCHES "^([a-z0-9_]+)_test\\.py$")
    message(FATAL_ERROR "an end-to-end test is e2e/NAME_test.py, not ${script}")
  endif()
  set(name ${CMAKE_MATCH_1})
  math(EXPR bits "${CMAKE_SIZEOF_VOID_P} * 8")
  add_test(NAME e2e.${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/wine/varnwine.py --run ${script_path})
  set_tests_properties(e2e.${name} PROPERTIES
    FIXTURES_REQUIRED wine
    RESOURCE_LOCK wine_desktop
    LABELS "wine;e2e"
    TIMEOUT ${ARG_TIMEOUT}
    SKIP_RETURN_CODE ${VARN_WINE_SKIP_CODE}
    ENVIRONMENT "VARN_BUILD_DIR=${CMAKE_BINARY_DIR};VARN_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY};VARN_SOURCE_DIR=${CMAKE_SOURCE_DIR};VARN_WIN_BITS=${bits};PYTHONPATH=${CMAKE_SOURCE_DIR}/tests/support;PYTHONDONTWRITEBYTECODE=1")
endfunction()
