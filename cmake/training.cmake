# The training run of a profile-guided build: the instrumented program formats generated
# listings of every layout and the examples, with the common options, one thread, and leaves
# its counts in DATA. Run as: cmake -DZOLK=... -DGEN=... -DDATA=... -DWORK=... -DEXAMPLES=... -P
file(REMOVE_RECURSE ${DATA} ${WORK})
file(MAKE_DIRECTORY ${DATA} ${WORK})

function(train)
  execute_process(COMMAND ${ZOLK} ${ARGN} --jobs=1 --quiet OUTPUT_FILE ${WORK}/report ERROR_FILE ${WORK}/errors
                  RESULT_VARIABLE rc)
  if(NOT rc MATCHES "^[01]$")
    message(FATAL_ERROR "training run failed (${rc}): ${ZOLK} ${ARGN}")
  endif()
endfunction()

foreach(layout event maj process)
  set(listing ${WORK}/${layout}.fmt)
  execute_process(COMMAND ${GEN} --layout ${layout} --size 3M --seed 11 -o ${listing} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gen_listing failed (${rc})")
  endif()
  execute_process(COMMAND ${GEN} --layout ${layout} --size 256K --seed 12 --adversarial -o ${WORK}/adv-${layout}.fmt
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gen_listing failed (${rc})")
  endif()
  train(${listing})
  train(${listing} /t)
  train(${listing} /snq /t)
  train(${WORK}/adv-${layout}.fmt)
endforeach()
set(listing ${WORK}/event.fmt)
foreach(option --number --json --errors --summary --family=velm --oldest-first --count=2000 --match=badrc)
  train(${listing} ${option})
endforeach()
file(GLOB examples ${EXAMPLES}/*.fmt)
foreach(example ${examples})
  train(${example})
  train(${example} /t)
endforeach()
