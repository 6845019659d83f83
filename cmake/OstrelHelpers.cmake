# ostrel_moc_own_file(<target> <sources…>)
# A test declares its classes in its own source and includes "<source name>.moc". moc reads that file alone:
# what a test class declares needs nothing from the headers it includes, and reading them (as the automatic
# moc step does, with every include path) cost about a second per test, where this takes milliseconds. The
# step waits for nothing but the source, so the tests compile while the application's libraries are built.
function(ostrel_moc_own_file target)
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc)
  foreach(src IN LISTS ARGN)
    get_filename_component(_abs ${src} ABSOLUTE)
    get_filename_component(_base ${src} NAME_WE)
    file(STRINGS ${_abs} _declares REGEX "Q_OBJECT|Q_GADGET")
    file(STRINGS ${_abs} _includes REGEX "^#include \"${_base}\\.moc\"")
    if(_declares AND NOT _includes)
      message(FATAL_ERROR "${src} declares a Qt class: it must end with #include \"${_base}.moc\"")
    endif()
    if(_includes)
      add_custom_command(OUTPUT ${_dir}/${_base}.moc
        COMMAND Qt6::moc ${_abs} -o ${_dir}/${_base}.moc
        DEPENDS ${_abs} Qt6::moc
        COMMENT "moc ${_base}.cpp"
        VERBATIM)
      # A target of its own: a step of the test's target would wait for every library the test links.
      add_custom_target(${target}_moc_${_base} DEPENDS ${_dir}/${_base}.moc)
      add_dependencies(${target} ${target}_moc_${_base})
      target_include_directories(${target} PRIVATE ${_dir})
    endif()
  endforeach()
endfunction()

# ostrel_add_test(NAME <name> SOURCES <files…> [SUPPORT <support library>] [LIBS <targets…>] [LABELS <labels…>]
#                 [ENV <VAR=value…>] [TIMEOUT <seconds>] [EACH_FUNCTION])
# One executable per test file, registered with ctest. Widget tests render offscreen. With EACH_FUNCTION, each of
# the test's functions is a ctest test of its own (<name>:<function>), so that long ones run side by side and
# each has the whole time limit; the functions are those the executable lists (`<name> -functions`) when ctest
# starts, so one added later runs too without a word here.
function(ostrel_add_test)
  cmake_parse_arguments(T "EACH_FUNCTION" "NAME;SUPPORT;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(NOT T_SUPPORT)
    set(T_SUPPORT ostrel_test_support)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_SUPPORT} Qt6::Test ${T_LIBS})
  # Qt Test bakes the target's build folder into every object (QT_TESTCASE_BUILDDIR): a header
  # precompiled in another folder does not match, so tests defined elsewhere compile without it.
  # Building a header of their own would cost each of them more than it saves.
  get_target_property(_support_dir ${T_SUPPORT} BINARY_DIR)
  if(_support_dir STREQUAL CMAKE_CURRENT_BINARY_DIR)
    target_precompile_headers(${T_NAME} REUSE_FROM ${T_SUPPORT})
  else()
    set_target_properties(${T_NAME} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
  endif()
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests AUTOMOC OFF)
  ostrel_moc_own_file(${T_NAME} ${T_SOURCES})
  set(_env "QT_QPA_PLATFORM=offscreen" "QT_LOGGING_RULES=*.debug=false" ${T_ENV})
  if(T_EACH_FUNCTION)
    # Read by ctest when it starts (the executable exists only after the build).
    set(_include ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_functions_tests.cmake)
    file(GENERATE OUTPUT ${_include} CONTENT
"include([==[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/OstrelTestFunctions.cmake]==])
ostrel_add_function_tests(NAME [==[${T_NAME}]==] EXECUTABLE [==[$<TARGET_FILE:${T_NAME}>]==]
  LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_functions.txt]==] CMAKE [==[${CMAKE_COMMAND}]==]
  TIMEOUT ${T_TIMEOUT} LABELS \"${T_LABELS}\" ENVIRONMENT \"${_env}\")
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${_env}" TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()

# ostrel_add_benchmark(NAME <name> SOURCES <files…> [LIBS <targets…>])
function(ostrel_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE benchmark::benchmark ${B_LIBS})
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)
  ostrel_moc_own_file(${B_NAME} ${B_SOURCES})
endfunction()
