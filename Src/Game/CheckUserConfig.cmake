# Checks the user folders in HOME after a run of the program on the build's content that started
# with them empty: the quit wrote each configuration group's user file (the shipped presets were
# loaded and applied at start), and the autosave settings went into the "Save" group as its
# "Custom" preset.
foreach(group Graphics Audio Save)
  file(GLOB_RECURSE found ${HOME}/*/${group}.config.xml)
  if(NOT found)
    message(FATAL_ERROR "no user file for the configuration group ${group}")
  endif()
endforeach()
file(GLOB_RECURSE save ${HOME}/*/Save.config.xml)
file(READ ${save} text)
if(NOT text MATCHES "<Autosave preset=\"Custom\">" OR NOT text MATCHES "<Name>prk_auto</Name>")
  message(FATAL_ERROR "the Save group's user file lacks the autosave settings:\n${text}")
endif()
