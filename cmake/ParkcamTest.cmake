# parkcam_test(NAME <name> LABEL unit|integration|browser SOURCES ... [LIBS ...] [NETNS])
# Builds one GoogleTest binary and registers it with CTest. NETNS runs it in a private
# network namespace (fixed ports free, no collision with a running simulated camera).
# In a cross-build every test gets the label "armel" and runs through in-netns.sh, whose
# namespace runs each ARM program (the test and whatever it starts) under qemu-arm;
# browser tests are left out there (the browser drives the host build).
function(parkcam_test)
  cmake_parse_arguments(T "NETNS" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(CMAKE_CROSSCOMPILING AND T_LABEL STREQUAL "browser")
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                        Threads::Threads)
  set(labels ${T_LABEL})
  set(env "PARKCAM_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "PARKCAM_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(CMAKE_CROSSCOMPILING)
    list(APPEND labels armel)
    list(APPEND env "PARKCAM_ARM_SYSROOT=${CMAKE_SYSROOT}")
  endif()
  if(T_NETNS OR CMAKE_CROSSCOMPILING)
    add_test(NAME ${T_NAME} COMMAND ${PROJECT_SOURCE_DIR}/scripts/in-netns.sh $<TARGET_FILE:${T_NAME}>)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${env}")
endfunction()
