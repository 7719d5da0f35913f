# Runs one start-up program (PROGRAM, with ARG when given) on the offscreen platform and checks
# that it exits 0 having reported both figures the benchmark reads.
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND ${PROGRAM} ${ARG} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                TIMEOUT 60)
if(NOT rc EQUAL 0 OR NOT out MATCHES "painted [0-9]+\nrss_kb [0-9]+\n")
  message(FATAL_ERROR "${PROGRAM}: exit ${rc}\n--- stdout\n${out}--- stderr\n${err}")
endif()
