# Compiles each source with the DOS program's flags, failing on the first
# that does not build or that needs more than the freestanding language.
file(MAKE_DIRECTORY ${OUTPUT_DIR})
foreach(source ${SOURCES})
  get_filename_component(name ${source} NAME_WE)
  execute_process(
    COMMAND ${COMPILER} -m16 -march=i386 -std=c++17 -Os -ffreestanding -fno-exceptions
            -fno-rtti -fno-pic -fno-pie -fno-stack-protector -fno-asynchronous-unwind-tables
            -fno-threadsafe-statics -fno-builtin -ffunction-sections -fdata-sections
            -Wall -Wextra -Werror -I${SOURCE_DIR} -c ${source} -o ${OUTPUT_DIR}/${name}.o
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "does not compile for DOS: ${source}")
  endif()
endforeach()
