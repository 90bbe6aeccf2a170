# Writes the manual page from the built program's own command-line
# definition, and its gzipped form for installing (-n: no name or time, so
# the same page gives the same bytes).
execute_process(COMMAND ${PROGRAM} --manual OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --manual failed: ${status}")
endif()
execute_process(COMMAND gzip -n -9 -f -k ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip of ${OUTPUT} failed: ${status}")
endif()
