# Runs dump_examples and fails when its output differs from the committed
# expected output, or when a dump pasted into the document is not part of it.
#   cmake -DPROGRAM=... -DEXPECTED=... -DDOCUMENT=... -DACTUAL=... -P compare_output.cmake
# To accept a changed output: run the program and copy its output over
# doc/examples/expected.txt, then paste the changed dumps into doc/formats.md.
execute_process(COMMAND ${PROGRAM} OUTPUT_VARIABLE actual ERROR_VARIABLE errors RESULT_VARIABLE result)
file(WRITE ${ACTUAL} "${actual}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dump_examples failed (${result}):\n${errors}")
endif()
if(NOT errors STREQUAL "")
  message(FATAL_ERROR "dump_examples wrote to standard error:\n${errors}")
endif()

file(READ ${EXPECTED} expected)
if(NOT actual STREQUAL expected)
  execute_process(COMMAND diff -u ${EXPECTED} ${ACTUAL} OUTPUT_VARIABLE difference)
  message(FATAL_ERROR "The output of dump_examples (${ACTUAL}) differs from ${EXPECTED}:\n${difference}")
endif()

# Every dump pasted into the document must be part of the expected output.
execute_process(COMMAND ${PROGRAM} --check-document ${DOCUMENT} ${EXPECTED}
                OUTPUT_VARIABLE report ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${errors}")
endif()
message(STATUS "${report}")
