# The fuzz targets of fuzz/ need clang's libFuzzer: with PARKCAM_FUZZERS on (the default when clang is found) the
# tree is configured a second time with it (PARKCAM_FUZZ=ON) under
# <build>/fuzz (as part of "all", or alone: ninja -C build parkcam_fuzzers),
# where only the target "fuzzers" is built, and every target
# becomes a CTest (label "fuzz") that runs it on its seed corpus for
# PARKCAM_FUZZ_SECONDS. A longer run: scripts/fuzz.sh <target> <seconds>.
if(CMAKE_CROSSCOMPILING)
  return()  # the fuzzers run on the host build only
endif()
# clang is optional: PARKCAM_FUZZERS is on by default when clang and clang++
# are found; turned on without them, the configure fails.
find_program(PARKCAM_CLANGXX clang++)
find_program(PARKCAM_CLANG clang)
set(PARKCAM_FUZZ_SECONDS 15 CACHE STRING "Seconds each fuzz target runs under CTest")
if(PARKCAM_CLANGXX AND PARKCAM_CLANG)
  set(clang_found ON)
else()
  set(clang_found OFF)
endif()
option(PARKCAM_FUZZERS "Build the libFuzzer targets with clang and run them as tests" ${clang_found})
if(NOT PARKCAM_FUZZERS)
  message(STATUS "PARKCAM_FUZZERS is off: no fuzz targets")
  return()
endif()
if(NOT clang_found)
  message(FATAL_ERROR "PARKCAM_FUZZERS needs clang and clang++ (or -DPARKCAM_FUZZERS=OFF)")
endif()

include(ExternalProject)
set(PARKCAM_FUZZ_BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz)
ExternalProject_Add(parkcam_fuzzers
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${PARKCAM_FUZZ_BINARY_DIR}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS -DCMAKE_C_COMPILER=${PARKCAM_CLANG} -DCMAKE_CXX_COMPILER=${PARKCAM_CLANGXX}
             -DCMAKE_BUILD_TYPE=Debug -DPARKCAM_FUZZ=ON
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target fuzzers
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

foreach(name ${PARKCAM_FUZZ_TARGETS})
  add_test(NAME ${name}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz.sh ${name} ${PARKCAM_FUZZ_SECONDS}
            ${PARKCAM_FUZZ_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endforeach()
