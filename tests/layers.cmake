# The layers of src/ point one way: a file includes only files of its own layer or of the layers
# below it. cmake -DSRC=<src dir> -P layers.cmake fails naming each include that runs up.
#   0 base/     system calls, hexadecimal digits
#   1 reader/   the listing input, the three layouts, the time step, the record store
#   2 output/   the report's vocabulary: the writer, stamped lines, dumps, fields, code names,
#               failure texts and marks, families, the record's view and unit
#   3 netbios/ dlc/ ndis/ stack/   the family formatters
#   4 report/   the output stages
#   5 run/      the command line, the plan, the record loop, the dispatch rows
#   6 threads/  the threads over the same loop
#   6 browse/   the terminal browser, beside them: its index, its screen and keys
#   7 run/main.cpp, which wires them to the process
set(layer_base 0)
set(layer_reader 1)
set(layer_output 2)
set(layer_netbios 3)
set(layer_dlc 3)
set(layer_ndis 3)
set(layer_stack 3)
set(layer_report 4)
set(layer_run 5)
set(layer_threads 6)
set(layer_browse 6)

file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
set(wrong "")
foreach(f IN LISTS files)
  string(REGEX MATCH "^[a-z_]+" dir "${f}")
  if(NOT DEFINED layer_${dir})
    string(APPEND wrong "  ${f}: a folder without a layer\n")
    continue()
  endif()
  set(own ${layer_${dir}})
  if(f STREQUAL "run/main.cpp")
    set(own 7)
  endif()
  file(STRINGS ${SRC}/${f} includes REGEX "^#include \"[a-z_]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" to "${line}")
    if(NOT DEFINED layer_${to})
      string(APPEND wrong "  ${f}: ${line} (a folder without a layer)\n")
    elseif(layer_${to} GREATER own)
      string(APPEND wrong "  ${f} (layer ${own}): ${line} (layer ${layer_${to}})\n")
    endif()
  endforeach()
endforeach()
if(wrong)
  message(FATAL_ERROR "includes that run up a layer:\n${wrong}")
endif()
