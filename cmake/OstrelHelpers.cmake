# ostrel_add_test(NAME <name> SOURCES <files…> [SUPPORT <support library>] [LIBS <targets…>] [LABELS <labels…>]
#                 [ENV <VAR=value…>])
# One executable per test file, registered with ctest. Widget tests render offscreen.
function(ostrel_add_test)
  cmake_parse_arguments(T "" "NAME;SUPPORT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(NOT T_SUPPORT)
    set(T_SUPPORT ostrel_test_support)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_SUPPORT} Qt6::Test ${T_LIBS})
  # Qt Test bakes the target's build folder into every object (QT_TESTCASE_BUILDDIR): a header
  # precompiled in another folder does not match, so tests defined elsewhere compile without it.
  get_target_property(_support_dir ${T_SUPPORT} BINARY_DIR)
  if(_support_dir STREQUAL CMAKE_CURRENT_BINARY_DIR)
    target_precompile_headers(${T_NAME} REUSE_FROM ${T_SUPPORT})
  endif()
  # Its moc step needs only its own sources: it does not wait for the application's libraries to be built,
  # so the tests compile while they are.
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    AUTOGEN_ORIGIN_DEPENDS OFF)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(_env "QT_QPA_PLATFORM=offscreen" "QT_LOGGING_RULES=*.debug=false" ${T_ENV})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${_env}" TIMEOUT 300)
endfunction()

# ostrel_add_benchmark(NAME <name> SOURCES <files…> [LIBS <targets…>])
function(ostrel_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE benchmark::benchmark ${B_LIBS})
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
