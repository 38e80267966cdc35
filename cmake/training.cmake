# The training run of a profile-guided build: the instrumented program formats generated
# listings of every layout and the examples, with the common options, one thread, and leaves
# its counts in DATA. Run as: cmake -DZOLK=... -DGEN=... -DMEASURE=... -DDATA=... -DWORK=...
# -DEXAMPLES=... -P training.cmake
file(REMOVE_RECURSE ${DATA} ${WORK})
file(MAKE_DIRECTORY ${DATA} ${WORK})

# Runs a command of the training; a failure ends the build.
function(run what)
  execute_process(COMMAND ${ARGN} OUTPUT_FILE ${WORK}/report ERROR_FILE ${WORK}/errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "training: ${what} failed (${rc}): ${command}")
  endif()
endfunction()

function(generate listing)
  run("gen_listing" ${GEN} ${ARGN} -o ${listing})
endfunction()

function(train)
  run("zolk" ${ZOLK} ${ARGN} --quiet --jobs=1)
endfunction()

foreach(layout event maj process)
  set(listing ${WORK}/${layout}.fmt)
  generate(${listing} --layout ${layout} --size 3M --seed 11)
  generate(${WORK}/adv-${layout}.fmt --layout ${layout} --size 256K --seed 12 --adversarial)
  train(${listing})
  train(${listing} /t)
  train(${listing} /snq /t)
  train(${WORK}/adv-${layout}.fmt)
  foreach(option --number --json --errors --summary)
    train(${listing} ${option})
  endforeach()
endforeach()
foreach(option --family=velm --count=2000 --match=badrc)
  train(${WORK}/event.fmt ${option})
endforeach()
# The count on a terminal, through the benchmark's timer, which gives the program a
# pseudo-terminal as standard error.
run("the count on a terminal" ${MEASURE} --stdout ${WORK}/report --stderr-pty ${WORK}/console -- ${ZOLK}
    ${WORK}/event.fmt --jobs=1)
# Oldest first over more than the replay keeps in memory.
generate(${WORK}/long.fmt --layout event --size 16M --seed 13)
train(${WORK}/long.fmt --oldest-first)
file(GLOB examples ${EXAMPLES}/*.fmt)
foreach(example ${examples})
  train(${example})
  train(${example} /t)
endforeach()
