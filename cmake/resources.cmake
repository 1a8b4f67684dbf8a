# Sample-data resource sets.
#
# Any builder adds an entry to a resource set with
#   zorvo_resource(SET common.res NAME SPLASH TYPE BMP0 FILE ${out} [DISCARDABLE] [VERSION n] [DEPENDS tgt...])
# where FILE is the payload file it produces (usually under ${ZORVO_GEN_DIR}).
# After every folder was read, the top level calls zorvo_pack_resources(),
# which writes one manifest per set and a command that runs the packer
# (`respack <manifest> <out.res>`, built in tools/) into build/Data.
# Manifest lines: "<name> <type> <R|D>[:<version>] <payload path>".

set(ZORVO_GEN_DIR ${CMAKE_BINARY_DIR}/gen)
file(MAKE_DIRECTORY ${ZORVO_GEN_DIR})

function(zorvo_resource)
  cmake_parse_arguments(R "DISCARDABLE" "SET;NAME;TYPE;FILE;VERSION" "DEPENDS" ${ARGN})
  if(R_DISCARDABLE)
    set(kind D)
  else()
    set(kind R)
  endif()
  if(DEFINED R_VERSION)
    set(kind "${kind}:${R_VERSION}")
  endif()
  set_property(GLOBAL APPEND PROPERTY ZORVO_RES_SETS ${R_SET})
  set_property(GLOBAL APPEND PROPERTY ZORVO_RES_${R_SET} "${R_NAME} ${R_TYPE} ${kind} ${R_FILE}")
  set_property(GLOBAL APPEND PROPERTY ZORVO_RES_FILES_${R_SET} ${R_FILE})
  set_property(GLOBAL APPEND PROPERTY ZORVO_RES_DEPS_${R_SET} ${R_DEPENDS})
endfunction()

# Sets that must exist even when empty.
function(zorvo_resource_set name)
  set_property(GLOBAL APPEND PROPERTY ZORVO_RES_SETS ${name})
endfunction()

function(zorvo_pack_resources)
  if(NOT TARGET respack)
    return()
  endif()
  get_property(sets GLOBAL PROPERTY ZORVO_RES_SETS)
  if(sets)
    list(REMOVE_DUPLICATES sets)
  endif()
  foreach(set ${sets})
    get_property(lines GLOBAL PROPERTY ZORVO_RES_${set})
    get_property(files GLOBAL PROPERTY ZORVO_RES_FILES_${set})
    get_property(deps GLOBAL PROPERTY ZORVO_RES_DEPS_${set})
    set(manifest ${ZORVO_GEN_DIR}/${set}.manifest)
    list(JOIN lines "\n" text)
    file(GENERATE OUTPUT ${manifest} CONTENT "${text}\n")
    add_custom_command(OUTPUT ${ZORVO_DATA_DIR}/${set}
      COMMAND respack ${manifest} ${ZORVO_DATA_DIR}/${set}
      DEPENDS respack ${manifest} ${files} ${deps}
      COMMENT "Packing ${set}")
    string(MAKE_C_IDENTIFIER ${set} tgt)
    add_custom_target(pack_${tgt} DEPENDS ${ZORVO_DATA_DIR}/${set})
    add_dependencies(sample_data pack_${tgt})
  endforeach()
endfunction()
