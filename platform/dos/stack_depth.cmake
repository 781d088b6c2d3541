# The deepest the image's C++ code can take its stack, from the compiler's own
# figures: every object is compiled with -fcallgraph-info=su, which writes
# each function's frame size and the calls it makes (OBJECT_DIR/*.ci). The
# depth of a function is its frame, its return address (4 bytes: C++ calls
# are 32-bit) and the deepest of its callees; a call back into a function
# already on the path is not followed again (FatalError's guard lets it run
# once more at most, and the path through it is counted once). Routines in
# assembly have no frame figure: their own pushes are given below.
# Included by check_size.cmake; sets image_stack_deepest (bytes) and
# image_stack_path (the functions of the deepest chain).
#
# In: OBJECT_DIR. Fails on a frame of unbounded size or an indirect call,
# which no figure can bound.

# Bytes the assembly routines called from C++ push below their return address:
# InterruptCall six registers and the set's address, then the interrupt's own
# return frame (FLAGS, CS, IP); the first sleep (KernelSleep on the image's
# stack until it reaches the private one) four registers and the calls of its
# transfers; the memory primitives two registers.
set(assembly_bytes_InterruptCall 28)
set(assembly_bytes_KernelSleep 64)
set(assembly_bytes_memcpy 8)
set(assembly_bytes_memmove 8)
set(assembly_bytes_memset 8)
set(assembly_bytes_memcmp 8)

file(GLOB call_graphs ${OBJECT_DIR}/*.ci)
if(NOT call_graphs)
  message(FATAL_ERROR "no call graphs (-fcallgraph-info) in ${OBJECT_DIR}")
endif()
set(stack_functions)
foreach(graph ${call_graphs})
  file(READ ${graph} text)
  # Brackets in the labels (template arguments) would group list elements.
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REGEX MATCHALL "(node|edge): [^\n]*" entries "${text}")
  foreach(entry ${entries})
    if(entry MATCHES "^node: { title: \"([^\"]+)\" label: \"[^\"]*\\\\n([0-9]+) bytes \\(([a-z,]+)\\)")
      set(function "${CMAKE_MATCH_1}")
      set(bytes ${CMAKE_MATCH_2})
      set(kind "${CMAKE_MATCH_3}")
      string(MAKE_C_IDENTIFIER "${function}" id)
      if(NOT kind MATCHES "^(static|dynamic,bounded)$")
        message(FATAL_ERROR "${function}: a stack frame of unbounded size (${graph})")
      endif()
      set(frame_${id} ${bytes})
      set(name_${id} "${function}")
      list(APPEND stack_functions ${id})
    elseif(entry MATCHES "^edge: { sourcename: \"([^\"]+)\" targetname: \"([^\"]+)\"")
      set(caller "${CMAKE_MATCH_1}")
      set(callee "${CMAKE_MATCH_2}")
      if(callee MATCHES "__indirect_call")
        message(FATAL_ERROR "${caller}: an indirect call, which no figure bounds")
      endif()
      string(MAKE_C_IDENTIFIER "${caller}" from)
      string(MAKE_C_IDENTIFIER "${callee}" to)
      list(APPEND calls_${from} ${to})
      if(NOT DEFINED name_${to})
        set(name_${to} "${callee}")
      endif()
    endif()
  endforeach()
endforeach()

# depth_of(id path): the depth of function `id` in the global properties
# depth_<id> and chain_<id> (worked out once each); `path` holds the
# functions above it on the chain.
function(depth_of id path)
  get_property(known GLOBAL PROPERTY depth_${id} SET)
  if(known)
    return()
  endif()
  if(DEFINED frame_${id})
    set(own ${frame_${id}})
  elseif(DEFINED assembly_bytes_${name_${id}})
    set(own ${assembly_bytes_${name_${id}}})
  else()
    set(own 0)
  endif()
  set(deepest 0)
  set(deepest_chain)
  set(callees ${calls_${id}})
  if(callees)
    list(REMOVE_DUPLICATES callees)
  endif()
  foreach(callee ${callees})
    if(callee STREQUAL id OR callee IN_LIST path)
      continue()
    endif()
    depth_of(${callee} "${path};${id}")
    get_property(depth GLOBAL PROPERTY depth_${callee})
    if(depth GREATER deepest)
      set(deepest ${depth})
      get_property(deepest_chain GLOBAL PROPERTY chain_${callee})
    endif()
  endforeach()
  math(EXPR total "${own} + 4 + ${deepest}")
  set_property(GLOBAL PROPERTY depth_${id} ${total})
  set_property(GLOBAL PROPERTY chain_${id} "${name_${id}} ${own}" ${deepest_chain})
endfunction()

# Every function as the top of a chain: main, which Start calls, is above
# all the others but the static constructors, run before it from the same
# stack top, and EndProgram, run after it.
set(image_stack_deepest 0)
set(image_stack_path)
foreach(id ${stack_functions})
  depth_of(${id} "")
  get_property(depth GLOBAL PROPERTY depth_${id})
  if(depth GREATER image_stack_deepest)
    set(image_stack_deepest ${depth})
    get_property(image_stack_path GLOBAL PROPERTY chain_${id})
  endif()
endforeach()
