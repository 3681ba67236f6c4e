# parkcam_test(NAME <name> LABEL unit|integration|browser SOURCES ... [LIBS ...] [NETNS])
# Builds one GoogleTest binary and registers it with CTest. NETNS runs it in a private
# network namespace (fixed ports free, no collision with a running simulated camera).
function(parkcam_test)
  cmake_parse_arguments(T "NETNS" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                        Threads::Threads)
  if(T_NETNS)
    add_test(NAME ${T_NAME} COMMAND ${PROJECT_SOURCE_DIR}/scripts/in-netns.sh $<TARGET_FILE:${T_NAME}>)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "PARKCAM_SOURCE_DIR=${PROJECT_SOURCE_DIR};PARKCAM_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
