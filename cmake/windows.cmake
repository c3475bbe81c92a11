# Windows-only settings of the build; nothing here applies to other targets.
if(WIN32)
  # Exports the memory helpers from an executable under their plain names, as
  # other modules loaded into the process look them up (see krv.def).
  function(krv_export_memory_helpers target)
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/krv.def)
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  endfunction()

  krv_export_memory_helpers(krv)
endif()
