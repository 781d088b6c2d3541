# Compiles each logic source with the DOS program's flags (FLAGS, from
# platform/dos/CMakeLists.txt) and -Werror, and fails on the
# first that does not build, that needs run-time support the DOS program
# lacks (64-bit division, floating point, exception or RTTI helpers: all
# "__" names of libgcc and the C++ run-time), or that needs a constructor
# run at start-up.
file(MAKE_DIRECTORY ${OUTPUT_DIR})
foreach(source ${SOURCES})
  get_filename_component(name ${source} NAME_WE)
  set(object ${OUTPUT_DIR}/${name}.o)
  execute_process(
    COMMAND ${COMPILER} ${FLAGS} -Werror -c ${source} -o ${object}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "does not compile for DOS: ${source}")
  endif()
  execute_process(COMMAND ${NM} -u ${object} OUTPUT_VARIABLE undefined)
  if(undefined MATCHES "(^|\n| )U __")
    message(FATAL_ERROR "needs run-time support the DOS program lacks: ${source}\n${undefined}")
  endif()
  execute_process(COMMAND ${READELF} -S -W ${object} OUTPUT_VARIABLE sections)
  if(sections MATCHES "\\.init_array|\\.ctors")
    message(FATAL_ERROR "needs a constructor at start-up: ${source}")
  endif()
endforeach()
