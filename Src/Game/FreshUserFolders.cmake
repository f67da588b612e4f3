# Included by the run scripts: makes HOME empty and points the program's five user folders into it,
# as on a machine that never ran the program. With KEEP_HOME the folders keep what an earlier run
# left there (a second run that reads its saves). SEED_SAVES, when given, names another run's saved
# games folder, copied into HOME's (a run that loads what that one saved, in folders of its own).
if(NOT KEEP_HOME)
  file(REMOVE_RECURSE ${HOME})
endif()
foreach(d local roaming saved documents programdata)
  file(MAKE_DIRECTORY ${HOME}/${d})
endforeach()
if(SEED_SAVES)
  file(COPY ${SEED_SAVES}/ DESTINATION ${HOME}/saved)
endif()
set(ENV{KESTRO_LOCALAPPDATA_DIR} ${HOME}/local)
set(ENV{KESTRO_ROAMINGAPPDATA_DIR} ${HOME}/roaming)
set(ENV{KESTRO_SAVEDGAMES_DIR} ${HOME}/saved)
set(ENV{KESTRO_DOCUMENTS_DIR} ${HOME}/documents)
set(ENV{KESTRO_PROGRAMDATA_DIR} ${HOME}/programdata)
