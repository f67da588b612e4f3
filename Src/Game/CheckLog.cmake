# Fails unless the program's log in LOG matches PASS (a regular expression; `.` also matches the
# ends of lines).
file(READ ${LOG} text)
if(NOT text MATCHES "${PASS}")
  message(FATAL_ERROR "the log ${LOG} does not match ${PASS}")
endif()
