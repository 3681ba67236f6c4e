# The fuzz targets of fuzz/ need clang's libFuzzer: when clang++ is present the
# tree is configured a second time with it (PARKCAM_FUZZ=ON) under
# <build>/fuzz (as part of "all", or alone: ninja -C build parkcam_fuzzers),
# where only the target "fuzzers" is built, and every target
# becomes a CTest (label "fuzz") that runs it on its seed corpus for
# PARKCAM_FUZZ_SECONDS. A longer run: scripts/fuzz.sh <target> <seconds>.
if(CMAKE_CROSSCOMPILING)
  return()  # the fuzzers run on the host build only
endif()
find_program(PARKCAM_CLANGXX clang++)
find_program(PARKCAM_CLANG clang)
set(PARKCAM_FUZZ_SECONDS 15 CACHE STRING "Seconds each fuzz target runs under CTest")
if(NOT PARKCAM_CLANGXX OR NOT PARKCAM_CLANG)
  message(STATUS "clang not found: no fuzz targets")
  return()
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

file(GLOB PARKCAM_FUZZ_SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_*.cc)
foreach(source ${PARKCAM_FUZZ_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  add_test(NAME ${name}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz.sh ${name} ${PARKCAM_FUZZ_SECONDS}
            ${PARKCAM_FUZZ_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endforeach()
