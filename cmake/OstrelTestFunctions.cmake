# Read by ctest when it starts (see ostrel_add_test's EACH_FUNCTION): one ctest test per function that a Qt
# test executable lists with `-functions`. The list is kept in the build folder and read
# again whenever the executable is newer than it.
#
# ostrel_add_function_tests(NAME <name> EXECUTABLE <file> LIST <file> CMAKE <cmake> TIMEOUT <seconds>
#                           LABELS <labels…> ENVIRONMENT <VAR=value…>)
function(ostrel_add_function_tests)
  cmake_parse_arguments(T "" "NAME;EXECUTABLE;LIST;CMAKE;TIMEOUT" "LABELS;ENVIRONMENT" ${ARGN})
  if(EXISTS "${T_EXECUTABLE}" AND "${T_EXECUTABLE}" IS_NEWER_THAN "${T_LIST}")
    file(REMOVE "${T_LIST}")
    # Listing runs nothing of the tests: the leak check of the sanitized build has nothing to say about it.
    execute_process(COMMAND "${T_CMAKE}" -E env ${T_ENVIRONMENT} ASAN_OPTIONS=detect_leaks=0
        "${T_EXECUTABLE}" -functions
      OUTPUT_VARIABLE _listing RESULT_VARIABLE _result ERROR_QUIET TIMEOUT 120)
    if(_result EQUAL 0)
      string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" _calls "${_listing}")
      set(_functions "")
      foreach(_call IN LISTS _calls)
        string(REGEX REPLACE "\\(\\)$" "" _function "${_call}")
        list(APPEND _functions "${_function}")
      endforeach()
      if(_functions)
        file(WRITE "${T_LIST}" "${_functions}")
      endif()
    endif()
  endif()
  if(EXISTS "${T_LIST}")
    file(READ "${T_LIST}" _functions)
  else()
    set(_functions "")
  endif()
  if(NOT _functions)
    # Not built, or it listed nothing: a test that fails, so that the run cannot pass without its functions.
    add_test("${T_NAME}:-functions" "${T_CMAKE}" -E echo
      "${T_EXECUTABLE} listed no test functions when ctest started (is it built?)")
    set_tests_properties("${T_NAME}:-functions" PROPERTIES LABELS "${T_LABELS}" WILL_FAIL TRUE)
    return()
  endif()
  foreach(_function IN LISTS _functions)
    add_test("${T_NAME}:${_function}" "${T_EXECUTABLE}" "${_function}")
    set_tests_properties("${T_NAME}:${_function}" PROPERTIES
      LABELS "${T_LABELS}" ENVIRONMENT "${T_ENVIRONMENT}" TIMEOUT ${T_TIMEOUT})
  endforeach()
endfunction()
