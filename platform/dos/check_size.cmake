# Prints the resident kernel's size and the image's, and fails the build when
# the resident footprint (PSP + kernel + memory control block) passes LIMIT.
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${ELF}")
endif()
foreach(name KernelStart KernelEnd ImageInUseEnd)
  if(NOT symbols MATCHES "([0-9a-fA-F]+) [A-Za-z] ${name}\n")
    message(FATAL_ERROR "${ELF} has no symbol ${name}")
  endif()
  math(EXPR ${name} "0x${CMAKE_MATCH_1}")
endforeach()
file(SIZE ${COM} file_bytes)
math(EXPR kernel_bytes "${KernelEnd} - ${KernelStart}")
math(EXPR resident_bytes "${KernelEnd} + 16")
math(EXPR image_bytes "${ImageInUseEnd} - ${KernelEnd}")
get_filename_component(name ${COM} NAME)
message(STATUS "${name}: resident kernel ${kernel_bytes} bytes; resident footprint "
        "${resident_bytes} bytes (PSP, kernel, MCB; limit ${LIMIT}); image in use "
        "${image_bytes} bytes; file ${file_bytes} bytes")
if(resident_bytes GREATER LIMIT)
  file(REMOVE ${COM})
  message(FATAL_ERROR "${name}: the resident footprint ${resident_bytes} passes the limit ${LIMIT}")
endif()
