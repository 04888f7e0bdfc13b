# Packs the installer's payload archive. Included by installer/CMakeLists.txt
# (the archive is built in that folder's scope so Varnkit's resource can
# depend on it).
#
# varnkit_payload_zip(OUT_VAR READLET_TARGET) -> path of the packed archive

set(VARNKIT_PAYLOAD_DIR "${CMAKE_CURRENT_LIST_DIR}/standin" CACHE PATH
    "Folder with the opaque payload files 32/1.cpg, 64/1.cpg, CT.exe (and optionally an install.ini that replaces the shipped one)")
# A signed release packs the signed worker: scripts/release signs the tree's
# Readlet.exe and names the signed copy here (empty: the tree's own).
set(VARNKIT_READLET_BAK "" CACHE FILEPATH "Program packed as Readlet.bak in place of the Readlet.exe this tree builds")

function(varnkit_payload_zip out_var readlet_target)
  set(payload_src ${CMAKE_SOURCE_DIR}/payload)
  if(EXISTS ${VARNKIT_PAYLOAD_DIR}/install.ini)
    set(ini ${VARNKIT_PAYLOAD_DIR}/install.ini)
  else()
    set(ini ${payload_src}/install.ini)
  endif()
  # A file dropped into (or removed from) the payload folder changes the
  # folder's time stamp: reconfigure so the install.ini choice follows.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VARNKIT_PAYLOAD_DIR})

  set(inputs
    ${VARNKIT_PAYLOAD_DIR}/32/1.cpg
    ${VARNKIT_PAYLOAD_DIR}/64/1.cpg
    ${VARNKIT_PAYLOAD_DIR}/CT.exe
    ${ini}
    ${payload_src}/readme.txt)
  if(VARNKIT_READLET_BAK)
    set(worker ${VARNKIT_READLET_BAK})
    set(worker_depends ${worker})
    list(APPEND inputs ${worker})
  else()
    set(worker $<TARGET_FILE:${readlet_target}>)
    set(worker_depends ${readlet_target} ${worker})
  endif()
  foreach(f IN LISTS inputs)
    if(NOT EXISTS ${f})
      message(FATAL_ERROR "Varnkit payload file missing: ${f}")
    endif()
  endforeach()

  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(zip ${CMAKE_CURRENT_BINARY_DIR}/install.zip)
  add_custom_command(
    OUTPUT ${zip}
    COMMAND ${Python3_EXECUTABLE} ${payload_src}/pack.py ${zip}
      32/1.cpg=${VARNKIT_PAYLOAD_DIR}/32/1.cpg
      64/1.cpg=${VARNKIT_PAYLOAD_DIR}/64/1.cpg
      CT.exe=${VARNKIT_PAYLOAD_DIR}/CT.exe
      install.ini=${ini}
      readme.txt=${payload_src}/readme.txt
      Readlet.bak=${worker}
    DEPENDS ${inputs} ${worker_depends} ${payload_src}/pack.py
    COMMENT "Packing the Varnkit payload"
    VERBATIM)
  set(${out_var} ${zip} PARENT_SCOPE)
endfunction()
