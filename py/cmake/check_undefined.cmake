# Run after linking vesk_py: an extension module may link with undefined symbols (the
# interpreter provides Py*), so a missing engine symbol would only show as a crash at call
# time. Refuse any unresolved symbol of our own namespaces and remove the module.
# Inputs: NM, MODULE.
execute_process(COMMAND "${NM}" -u "${MODULE}" OUTPUT_VARIABLE undefined RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vesk_py: could not list the symbols of ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]*4vesk[^\n]*" ours "${undefined}")
if(ours)
  file(REMOVE "${MODULE}")
  list(JOIN ours "\n" text)
  message(FATAL_ERROR "vesk_py: unresolved engine symbols, module removed:\n${text}")
endif()
