# Writes a linker dynamic list of every symbol a module names, defined or not:
#   cmake -DNM=nm -DMODULE=<module> -DOUTPUT=<list> -P QvDynamicList.cmake
# A program linked with it exports only those of its own: the ones the module
# calls, and the inline statics and template copies both hold, which must
# resolve to the program's one copy. The list is rewritten only when it
# changes, so the program relinks only then.
execute_process(COMMAND ${NM} -D -P ${MODULE} OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${MODULE}")
endif()
string(REGEX MATCHALL "(^|\n)[^ \n@]+" names "${table}")
list(TRANSFORM names STRIP)
list(REMOVE_DUPLICATES names)
list(SORT names)
set(text "{\n")
foreach(name IN LISTS names)
  string(APPEND text "  \"${name}\";\n")
endforeach()
string(APPEND text "};\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${text}")
