# Makes the profile of a profile-guided build current: when STAMP is missing or names other
# inputs than the sources have now, the instrumented copy is built (incrementally, in
# PGO_DIR/build), the training run (training.cmake) leaves its counts in PGO_DIR/data, and STAMP is
# written with the inputs' key. When the key matches, nothing is done and STAMP keeps its time, so
# that nothing is compiled again. Run as: cmake -DSOURCE_DIR=... -DPGO_DIR=... -DSTAMP=...
# -DGENERATOR=... -DMAKE_PROGRAM=... -DCXX=... -DCXX_FLAGS=... -DCXX_FLAGS_RELEASE=... -DGEN=...
# -DMEASURE=... -P profile.cmake

# The key: every file the instrumented program, the training or its listings are made from, and
# the compiler with its flags.
file(GLOB_RECURSE inputs RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/* ${SOURCE_DIR}/examples/*.fmt)
list(APPEND inputs CMakeLists.txt cmake/profile.cmake cmake/training.cmake bench/gen_listing.cpp bench/measure.cpp)
list(SORT inputs)
set(key "${CXX} ${CXX_FLAGS} ${CXX_FLAGS_RELEASE}\n")
foreach(input IN LISTS inputs)
  file(SHA256 ${SOURCE_DIR}/${input} sum)
  string(APPEND key "${sum} ${input}\n")
endforeach()
string(SHA256 key "${key}")

if(EXISTS ${STAMP} AND IS_DIRECTORY ${PGO_DIR}/data)
  file(READ ${STAMP} trained)
  if(trained STREQUAL key)
    return()
  endif()
  message(STATUS "The profile's inputs changed since the training: training again")
endif()
file(REMOVE ${STAMP})

# run WHAT [QUIET] COMMAND...: a failure ends the build; QUIET keeps the output unless it fails.
function(run what)
  set(command ${ARGN})
  set(capture)
  if(command MATCHES "^QUIET;")
    list(REMOVE_AT command 0)
    set(capture OUTPUT_VARIABLE out ERROR_VARIABLE out)
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE rc ${capture})
  if(NOT rc EQUAL 0)
    string(JOIN " " line ${command})
    message(FATAL_ERROR "${out}profile: ${what} failed (${rc}): ${line}")
  endif()
endfunction()

set(build ${PGO_DIR}/build)
run("configuring the instrumented copy" QUIET ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
    -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_BUILD_TYPE=Release -DZOLK_TESTS=OFF -DZOLK_PGO=OFF
    -DZOLK_PROFILE_GENERATE=${PGO_DIR}/data -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_CXX_FLAGS=${CXX_FLAGS}
    -DCMAKE_CXX_FLAGS_RELEASE=${CXX_FLAGS_RELEASE})
run("building the instrumented copy" ${CMAKE_COMMAND} --build ${build} --target zolk)
run("the training run" ${CMAKE_COMMAND} -DZOLK=${build}/zolk -DGEN=${GEN} -DMEASURE=${MEASURE}
    -DDATA=${PGO_DIR}/data -DWORK=${PGO_DIR}/work -DEXAMPLES=${SOURCE_DIR}/examples
    -P ${SOURCE_DIR}/cmake/training.cmake)
file(WRITE ${STAMP} "${key}")
