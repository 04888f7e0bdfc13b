# The Python interpreter that packs the installer's payload and runs the
# tests, found once for the whole tree.
#
# A version manager's shim (pyenv's, first on PATH on our machines) is a
# shell script that takes a second or more to start on a busy machine, and
# FindPython starts the interpreter about six times a call: a configure
# spent most of its time there, and every test run through the shim paid
# it again. The interpreter the shim stands for is named by its own path:
# the same program, started directly.
if(NOT DEFINED Python3_EXECUTABLE)
  execute_process(COMMAND python3 -c "import sys; print(sys.executable)"
    OUTPUT_VARIABLE varn_python OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE varn_python_failed)
  if(NOT varn_python_failed AND IS_ABSOLUTE "${varn_python}")
    set(Python3_EXECUTABLE ${varn_python} CACHE FILEPATH "The Python interpreter itself (not a shim in front of it)")
  endif()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
