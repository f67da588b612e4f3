# Runs the program on the content with QLM_PARK_HOURS=HOURS (it ends by itself) once per entry of
# WORKERS (worker limits separated by commas; default one and eight), all at once, each from empty
# user folders of its own below HOME, and keeps the logs as LOG.1.txt, LOG.2.txt and so on, with
# each run's frame trace (QLM_FRAME_TRACE) as LOG.1.frames.txt and so on.
# Fails unless every run ends with 0, logs at least HOURS + 1 park lines of distinct hours (the
# first active frame's and one per hour) and a last one as it quits, every park line is followed
# by the areas' lines (the guests' and the crowd's among them), and every run logs the same park
# and area lines as the first; when they differ, the message names the first frame whose traces differ.
if(NOT WORKERS)
  set(WORKERS 1,8)
endif()
string(REPLACE "," ";" WORKERS "${WORKERS}")
set(runs)
set(run 0)
foreach(limit IN LISTS WORKERS)
  math(EXPR run "${run} + 1")
  set(workers${run} ${limit})
  list(APPEND runs ${run})
endforeach()
# The runs go side by side, each from user folders of its own below HOME, so each runs on a machine
# its neighbours keep busy: the park must not follow how the machine's time falls between its tasks.
set(commands)
set(root ${HOME})
foreach(run IN LISTS runs)
  set(HOME ${root}/${run})
  include(${CMAKE_CURRENT_LIST_DIR}/FreshUserFolders.cmake)
  list(APPEND commands COMMAND env KESTRO_LOCALAPPDATA_DIR=${HOME}/local KESTRO_ROAMINGAPPDATA_DIR=${HOME}/roaming
                                   KESTRO_SAVEDGAMES_DIR=${HOME}/saved KESTRO_DOCUMENTS_DIR=${HOME}/documents
                                   KESTRO_PROGRAMDATA_DIR=${HOME}/programdata QLM_PARK_HOURS=${HOURS}
                                   QLM_FRAME_TRACE=${LOG}.${run}.frames.txt
                                   sh -c "exec \"$0\" -language English -maxworkers \"$1\" </dev/null >/dev/null 2>\"$2\""
                                   ${PROGRAM} ${workers${run}} ${LOG}.${run}.txt)
endforeach()
set(HOME ${root})
execute_process(${commands} WORKING_DIRECTORY ${CONTENT} RESULTS_VARIABLE codes)
foreach(run IN LISTS runs)
  math(EXPR index "${run} - 1")
  list(GET codes ${index} code)
  if(NOT "${code}" STREQUAL "0")
    message(FATAL_ERROR "${PROGRAM} with QLM_PARK_HOURS=${HOURS} on ${workers${run}} workers ended with ${code}; its log is ${LOG}.${run}.txt")
  endif()
  file(STRINGS ${LOG}.${run}.txt park${run} REGEX "^\\[Game\\] Park [^ :]+( [0-9][0-9]:[0-9][0-9], |: [a-z ]+: )")
  file(STRINGS ${LOG}.${run}.txt hours${run} REGEX "^\\[Game\\] Park [^ :]+ [0-9][0-9]:[0-9][0-9], ")
  set(distinct ${hours${run}})
  list(REMOVE_DUPLICATES distinct)
  list(LENGTH hours${run} lines)
  list(LENGTH distinct distinctLines)
  math(EXPR wanted "${HOURS} + 1")
  if(distinctLines LESS wanted OR lines LESS_EQUAL distinctLines)
    message(FATAL_ERROR "${LOG}.${run}.txt: ${lines} park lines of ${distinctLines} distinct hours; "
                        "wanted ${wanted} hours and a last line as it quits:\n${hours${run}}")
  endif()
  list(LENGTH park${run} all)
  if(all LESS_EQUAL lines)
    message(FATAL_ERROR "${LOG}.${run}.txt: no area lines beside the park lines")
  endif()
endforeach()
# The guests and the crowd walk the same way in both runs too: their lines must be there. The crowd
# line names the workers that computed its fields, which is all it may differ in.
foreach(run IN LISTS runs)
  set(kept${run})
  set(seen${run} 0)
  foreach(line IN LISTS park${run})
    if(line MATCHES ": (guests|crowd): ")
      math(EXPR seen${run} "${seen${run}} + 1")
    endif()
    string(REGEX REPLACE "handed out to [0-9]+ consumers" "handed out to the consumers" line "${line}")
    list(APPEND kept${run} "${line}")
  endforeach()
  if(seen${run} EQUAL 0)
    message(FATAL_ERROR "${LOG}.${run}.txt: no guests or crowd lines")
  endif()
  # The render line's frame figures (and the draws summed over those frames) count the render
  # thread's frames, which follow the machine's timing, not the park's: they are left out of the
  # comparison.
  string(REGEX REPLACE "; frames drawn [0-9]+, views gathered [0-9]+" "" kept${run} "${kept${run}}")
  # The trees line's last drawn frame is whichever frame the render thread finished last.
  string(REGEX REPLACE "; drawn in the last frame: [^;]*" "" kept${run} "${kept${run}}")
  # The interface's value pool and kit memory are counted per thread that touched them.
  string(REGEX REPLACE "\\(pool [0-9]+ bytes\\), kit pools [0-9/]+ blocks in [0-9]+ pages, kit heap [0-9]+ bytes" ""
         kept${run} "${kept${run}}")
  # The interface's movies load on the loader's threads: whether the HUD's movie is loaded and
  # connected at the first line, what it shows then, the frames it played and the screen walks
  # that drew it follow whichever frame its load finished in. The park's figures it shows are the
  # park line's own.
  string(REGEX REPLACE "hud: ([a-z]+), loaded [a-z]+, connected [a-z]+, kit frames [0-9]+, screen draws [0-9]+, " "hud: \\1, "
         kept${run} "${kept${run}}")
  string(REGEX REPLACE "; shows \"[^\"]*\" \"[^\"]*\" \"[^\"]*\" \"[^\"]*\"; icons \"[^\"]*\" \"[^\"]*\" \"[^\"]*\"" ""
         kept${run} "${kept${run}}")
  string(REGEX REPLACE ", screen walks [0-9]+ draws [0-9]+" "" kept${run} "${kept${run}}")
  # The interface scripts run from the main script's first frame, before the park is up, and the
  # top bar opens once the park's interfaces are there: the manager's frames, whether the wrapped
  # movies have loaded and advance at the first line, the statuses the bar was sent, its last
  # texts and the string tokens alive (those the bar still shows with those the scripts hold) follow
  # the frames the start-up and the loads took. The wrappers, the events and the cursor claim are
  # compared.
  string(REGEX REPLACE "; scripts' manager advances [0-9]+ " "; scripts' manager " kept${run} "${kept${run}}")
  string(REGEX REPLACE "(wrapped movies [0-9]+ open [0-9]+) loaded [0-9]+ advancing [0-9]+, hud texts \"[^\"]*\" \"[^\"]*\" \"[^\"]*\" \"[^\"]*\","
         "\\1," kept${run} "${kept${run}}")
  string(REGEX REPLACE ", live tokens [0-9]+," "," kept${run} "${kept${run}}")
  # The top bar's icon loaders start once its script loads the icons, and the textures over their
  # images are made when the bar first draws: both follow the frame its load finished in.
  string(REGEX REPLACE ", made on the render thread [0-9]+ over image sources [0-9]+; loaders live [0-9]+ started [0-9]+" ""
         kept${run} "${kept${run}}")
  string(REGEX REPLACE ", status sent [0-9]+," "," kept${run} "${kept${run}}")
  # The kit's mesh cache makes a mesh for each new shape it is asked to draw, and the bar's texts
  # and coins change with the statuses it was sent: the count made follows those frames too.
  string(REGEX REPLACE "( mesh cache [0-9]+ bytes) [0-9]+ meshes made," "\\1," kept${run} "${kept${run}}")
  # So does what the movies share and animate: the information window's load (and with it the
  # movies and definitions the interface holds), the bar's connection to the shared options, the
  # tweens it started and finished, the coins it burst and those still flying, and the window's
  # registration and draws. The GameProgramLog cases check them against the park's own figures.
  string(REGEX REPLACE "definitions [0-9]+ loader threads ([0-9]+) movies [0-9]+" "loader threads \\1" kept${run} "${kept${run}}")
  string(REGEX REPLACE "; shared objects [0-9]+ listeners [0-9]+ functions [0-9]+ commits [0-9]+, windows [0-9]+, tweens running [0-9]+ done [0-9]+, emitters [0-9]+ live particles [0-9]+"
         "" kept${run} "${kept${run}}")
  string(REGEX REPLACE "; cash figure target [-0-9]+, coin bursts [0-9]+, scale [0-9.]+; window ParkInfo draws [0-9]+, registered [a-z]+ depth [0-9]+ at [-0-9]+,[-0-9]+ size [0-9]+x[0-9]+"
         "" kept${run} "${kept${run}}")
  # The particle renderer's frame stamp steps with those frames too, and so do the particles: they
  # live by the render side's steps, so their blocks, counts and instances (children come and go
  # with them) and the rows' figures are left out; the rows and the posted updates stay.
  string(REGEX REPLACE ", frame stamp [0-9]+," "," kept${run} "${kept${run}}")
  string(REGEX REPLACE "blocks in use [0-9]+;" "blocks in use;" kept${run} "${kept${run}}")
  string(REGEX REPLACE ", particles drawn [0-9]+, drawn by the views [0-9]+;" ";" kept${run} "${kept${run}}")
  string(REGEX REPLACE "; effects simple [0-9]+, full [0-9]+, children [0-9]+; live particles [0-9]+;" ";" kept${run} "${kept${run}}")
  string(REGEX REPLACE " live [0-9]+ children [0-9]+ starts [0-9]+ every [0-9.]+ s left [0-9]+ mean [0-9.]+" "" kept${run} "${kept${run}}")
  string(REGEX REPLACE "; since the last line frames [0-9]+, draws of surfaces [0-9]+ \\(terrain and skirt [0-9]+, decals [0-9]+, paths [0-9]+\\), models [0-9]+, extrusions [0-9]+" ""
         kept${run} "${kept${run}}")
  # The shadow cascades refill their kept tiles while the park's pieces settle after the load,
  # in frames that follow the machine's start-up; the GameProgramLog cases check the counts.
  string(REGEX REPLACE " tiles reused [0-9]+ refilled [0-9]+" "" kept${run} "${kept${run}}")
  # The render-wide water node runs from the render system's start, before the park's world is
  # made, so its frames follow the machine's start-up; the ponds' own times are compared.
  string(REGEX REPLACE "; water surfaces ([0-9]+) frames [0-9]+ " "; water surfaces \\1 " kept${run} "${kept${run}}")
  set(park${run} "${kept${run}}")
endforeach()
# Where two runs' parks parted: the first line of their frame traces that differs (the traces hold
# one line per active park frame of the state the park lines summarise).
function(first_trace_difference one other out)
  set(${out} "their frame traces ${one} and ${other} are missing" PARENT_SCOPE)
  if(NOT EXISTS ${one} OR NOT EXISTS ${other})
    return()
  endif()
  execute_process(COMMAND cmp ${one} ${other} OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE differ)
  if(differ EQUAL 0)
    set(${out} "their frame traces agree" PARENT_SCOPE)
  elseif(NOT said MATCHES "EOF" AND said MATCHES "line ([0-9]+)")
    math(EXPR index "${CMAKE_MATCH_1} - 1")
    file(STRINGS ${one} a)
    file(STRINGS ${other} b)
    list(GET a ${index} la)
    list(GET b ${index} lb)
    set(${out} "their frame traces first differ at line ${CMAKE_MATCH_1}:\n  ${la}\n  ${lb}" PARENT_SCOPE)
  else()
    string(STRIP "${said}" said)
    set(${out} "their frame traces: ${said}" PARENT_SCOPE)
  endif()
endfunction()
foreach(run IN LISTS runs)
  if(NOT "${park1}" STREQUAL "${park${run}}")
    string(REPLACE ";" "\n" one "${park1}")
    string(REPLACE ";" "\n" other "${park${run}}")
    first_trace_difference(${LOG}.1.frames.txt ${LOG}.${run}.frames.txt parted)
    message(FATAL_ERROR "the runs on ${workers1} and ${workers${run}} workers logged different park lines; ${parted}\n"
                        "--- ${LOG}.1.txt\n${one}\n--- ${LOG}.${run}.txt\n${other}")
  endif()
endforeach()
