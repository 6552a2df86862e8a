# velm_check_layers(<lib>...): stops the configuration when the links declared
# among these libraries (target_link_libraries, any scope) close a cycle, and
# names it. A static link accepts a cycle silently, and a cycle is how a call
# against the one-way order would come back.
function(velm_check_layers)
  set_property(GLOBAL PROPERTY VELM_LAYERS_DONE "")
  foreach(lib IN LISTS ARGN)
    velm_layers_visit(${lib} "" "${ARGN}")
  endforeach()
endfunction()

# Depth first from <lib>; <path> holds the libraries on the way to it.
function(velm_layers_visit lib path libs)
  if(lib IN_LIST path)
    list(FIND path ${lib} start)
    list(SUBLIST path ${start} -1 cycle)
    list(APPEND cycle ${lib})
    list(JOIN cycle " -> " shown)
    message(FATAL_ERROR "The libraries link in a cycle: ${shown}. Each library links "
            "only libraries below it; a call upward goes through a seam that the higher "
            "library fills (ARCHITECTURE.md, Layers).")
  endif()
  get_property(done GLOBAL PROPERTY VELM_LAYERS_DONE)
  if(lib IN_LIST done)
    return()
  endif()
  get_target_property(own ${lib} LINK_LIBRARIES)
  get_target_property(interface ${lib} INTERFACE_LINK_LIBRARIES)
  list(APPEND path ${lib})
  foreach(dep IN LISTS own interface)
    if(dep IN_LIST libs)
      velm_layers_visit(${dep} "${path}" "${libs}")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VELM_LAYERS_DONE ${lib})
endfunction()
