# The libraries of the game in their layer order, lowest first. A library
# may use only libraries below it; where a lower one needs a higher one, the
# lower one declares an import table that app/ fills at start.
set(ZORVO_LAYERS platform useful graphics sound ui physics ai race frontend career multi app)

function(zorvo_layer_allowed lib dep out)
  list(FIND ZORVO_LAYERS ${lib} lib_rank)
  list(FIND ZORVO_LAYERS ${dep} dep_rank)
  if(dep_rank GREATER_EQUAL 0 AND dep_rank LESS lib_rank)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Refuses a dependency of z_<lib> on a library that is not below it, and
# links the whole of z_<lib> against its dependencies alone (the target
# layercheck_<lib>, built with everything): a call into a higher library is
# then an undefined reference at build time, not a link-order accident.
function(zorvo_check_layers target)
  string(REGEX REPLACE "^z_" "" lib ${target})
  get_target_property(deps ${target} LINK_LIBRARIES)
  set(ours "")
  foreach(dep ${deps})
    if(dep MATCHES "^z_(.+)$")
      set(name ${CMAKE_MATCH_1})
      zorvo_layer_allowed(${lib} ${name} ok)
      if(NOT ok)
        message(FATAL_ERROR "Layering: ${target} may not depend on ${dep} (${name} is not below ${lib}; order: ${ZORVO_LAYERS})")
      endif()
      list(APPEND ours ${dep})
    endif()
  endforeach()
  add_executable(layercheck_${lib} ${CMAKE_SOURCE_DIR}/cmake/layercheck_main.cpp)
  add_dependencies(layercheck_${lib} ${target})
  target_link_libraries(layercheck_${lib} PRIVATE
    -Wl,--whole-archive $<TARGET_FILE:${target}> -Wl,--no-whole-archive ${ours})
  get_target_property(extra ${target} INTERFACE_LINK_LIBRARIES)
  if(extra)
    target_link_libraries(layercheck_${lib} PRIVATE ${extra})
  endif()
endfunction()

function(zorvo_library lib)
  cmake_parse_arguments(L "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${lib}/*.cpp)
  if(NOT srcs)
    message(FATAL_ERROR "${lib}/ has no sources")
  endif()
  add_library(z_${lib} STATIC ${srcs})
  zorvo_lto_objects(z_${lib})
  target_include_directories(z_${lib} PUBLIC ${CMAKE_SOURCE_DIR})
  foreach(dep ${L_DEPENDS})
    target_link_libraries(z_${lib} PUBLIC z_${dep})
  endforeach()
  # Checked once every library exists (their targets are named above).
  set_property(GLOBAL APPEND PROPERTY ZORVO_LAYER_TARGETS z_${lib})
endfunction()

function(zorvo_check_all_layers)
  get_property(targets GLOBAL PROPERTY ZORVO_LAYER_TARGETS)
  foreach(t ${targets})
    zorvo_check_layers(${t})
  endforeach()
endfunction()
