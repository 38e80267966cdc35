# The training run of a profile-guided build: the instrumented program formats generated
# listings of every layout and the examples, with the common options, one thread, and leaves
# its counts in DATA. Run as: cmake -DZOLK=... -DGEN=... -DDATA=... -DWORK=... -DEXAMPLES=...
# -DMEASURE=... -P
file(REMOVE_RECURSE ${DATA} ${WORK})
file(MAKE_DIRECTORY ${DATA} ${WORK})

function(train)
  execute_process(COMMAND ${ZOLK} ${ARGN} --jobs=1 OUTPUT_FILE ${WORK}/report ERROR_FILE ${WORK}/errors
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
  train(${listing} --quiet)
  train(${listing} /t --quiet)
  train(${listing} /snq /t --quiet)
  train(${WORK}/adv-${layout}.fmt --quiet)
  foreach(option --number --json --errors --summary)
    train(${listing} ${option} --quiet)
  endforeach()
endforeach()
foreach(option --family=velm --count=2000 --match=badrc)
  train(${WORK}/event.fmt ${option} --quiet)
endforeach()
# The count on a terminal, through the benchmark's timer, which gives the program a
# pseudo-terminal as standard error.
execute_process(COMMAND ${MEASURE} --stdout ${WORK}/report --stderr-pty ${WORK}/console -- ${ZOLK} ${WORK}/event.fmt --jobs=1
                OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "training run on a terminal failed (${rc})")
endif()
# Oldest first over more than the replay keeps in memory.
execute_process(COMMAND ${GEN} --layout event --size 16M --seed 13 -o ${WORK}/long.fmt RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gen_listing failed (${rc})")
endif()
train(${WORK}/long.fmt --oldest-first --quiet)
file(GLOB examples ${EXAMPLES}/*.fmt)
foreach(example ${examples})
  train(${example} --quiet)
  train(${example} /t --quiet)
endforeach()
