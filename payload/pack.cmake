# cmake -P pack.cmake: stages the payload files under their entry names and
# zips them. Files are named one by one, so the archive has no folder entries.
set(entries 32/1.cpg 64/1.cpg CT.exe install.ini readme.txt Readlet.bak)

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/32 ${STAGE}/64)
file(COPY_FILE ${PAYLOAD_DIR}/32/1.cpg ${STAGE}/32/1.cpg)
file(COPY_FILE ${PAYLOAD_DIR}/64/1.cpg ${STAGE}/64/1.cpg)
file(COPY_FILE ${PAYLOAD_DIR}/CT.exe ${STAGE}/CT.exe)
file(COPY_FILE ${INI} ${STAGE}/install.ini)
file(COPY_FILE ${README} ${STAGE}/readme.txt)
file(COPY_FILE ${READLET} ${STAGE}/Readlet.bak)

file(REMOVE ${ZIP})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${entries}
  WORKING_DIRECTORY ${STAGE}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zipping the payload failed: ${rc}")
endif()
