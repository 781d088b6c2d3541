# Prints the resident kernel's size and the image's, and the sizes of the two
# stacks (their deepest use is measured by tests/e2e/bench/stacks.js) with
# the deepest chain the image's C++ code allows (stack_depth.cmake), and
# fails the build when the resident footprint (PSP + kernel + memory control
# block) passes LIMIT, when the image in use (KernelEnd to ImageInUseEnd)
# passes IMAGE_LIMIT, or when that chain leaves less than STACK_RESERVE
# bytes of the image's stack.
cmake_minimum_required(VERSION 3.16)
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${ELF}")
endif()
foreach(name KernelStart KernelEnd ImageInUseEnd ImageStackBottom ImageStackTop private_stack private_stack_top)
  if(NOT symbols MATCHES "([0-9a-fA-F]+) [A-Za-z] ${name}\n")
    message(FATAL_ERROR "${ELF} has no symbol ${name}")
  endif()
  math(EXPR ${name} "0x${CMAKE_MATCH_1}")
endforeach()
file(SIZE ${COM} file_bytes)
math(EXPR kernel_bytes "${KernelEnd} - ${KernelStart}")
math(EXPR resident_bytes "${KernelEnd} + 16")
math(EXPR image_bytes "${ImageInUseEnd} - ${KernelEnd}")
math(EXPR image_stack_bytes "${ImageStackTop} - ${ImageStackBottom}")
math(EXPR private_stack_bytes "${private_stack_top} - ${private_stack}")
if(OBJECT_DIR)
  include(${CMAKE_CURRENT_LIST_DIR}/stack_depth.cmake)
  set(deepest_text "the deepest C++ chain ${image_stack_deepest}, reserve ${STACK_RESERVE}")
else()
  set(image_stack_deepest 0)
  set(deepest_text "no call graphs from this compiler")
endif()
get_filename_component(name ${COM} NAME)
message(STATUS "${name}: resident kernel ${kernel_bytes} bytes; resident footprint "
        "${resident_bytes} bytes (PSP, kernel, MCB; limit ${LIMIT}); image in use "
        "${image_bytes} bytes (limit ${IMAGE_LIMIT}); file ${file_bytes} bytes; stacks: image ${image_stack_bytes} bytes "
        "(${deepest_text}), "
        "kernel's private ${private_stack_bytes} bytes")
if(resident_bytes GREATER LIMIT)
  file(REMOVE ${COM})
  message(FATAL_ERROR "${name}: the resident footprint ${resident_bytes} passes the limit ${LIMIT}")
endif()
math(EXPR stack_needed "${image_stack_deepest} + ${STACK_RESERVE}")
if(OBJECT_DIR AND stack_needed GREATER image_stack_bytes)
  file(REMOVE ${COM})
  string(REPLACE ";" "\n  " chain "${image_stack_path}")
  message(FATAL_ERROR "${name}: the image's stack of ${image_stack_bytes} bytes keeps less than "
          "${STACK_RESERVE} free below the deepest C++ chain, ${image_stack_deepest} bytes "
          "(function, frame bytes):\n  ${chain}")
endif()
if(image_bytes GREATER IMAGE_LIMIT)
  file(REMOVE ${COM})
  message(FATAL_ERROR "${name}: the image in use, ${image_bytes} bytes, passes the limit ${IMAGE_LIMIT}")
endif()
# The DOS package's texts quote the footprint from here.
file(WRITE ${COM}.footprint "${resident_bytes}\n")
