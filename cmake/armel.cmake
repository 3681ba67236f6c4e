# Cross-build for the camera's processor: ARM926EJ-S (ARMv5TE, soft float,
# Debian's armel). The sysroot is made from Debian's armel packages by
# scripts/armel-sysroot.sh on first use, below the build tree (override with
# PARKCAM_ARMEL_SYSROOT). Executables run on the host under qemu-arm emulating
# the same core.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)

if(NOT PARKCAM_ARMEL_SYSROOT)
  if(DEFINED ENV{PARKCAM_ARMEL_SYSROOT})
    set(PARKCAM_ARMEL_SYSROOT "$ENV{PARKCAM_ARMEL_SYSROOT}")
  else()
    set(PARKCAM_ARMEL_SYSROOT "${CMAKE_BINARY_DIR}/sysroot")
  endif()
endif()
# try_compile projects read this file again from their own directories.
set(ENV{PARKCAM_ARMEL_SYSROOT} "${PARKCAM_ARMEL_SYSROOT}")
# The script returns at once when the sysroot holds what its package list
# names, and makes it again when the list changed.
if(NOT CMAKE_IN_TRY_COMPILE)
  message(STATUS "Checking the armel sysroot in ${PARKCAM_ARMEL_SYSROOT}")
  execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/../scripts/armel-sysroot.sh"
                          "${PARKCAM_ARMEL_SYSROOT}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "scripts/armel-sysroot.sh failed")
  endif()
endif()

set(CMAKE_SYSROOT "${PARKCAM_ARMEL_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH "${PARKCAM_ARMEL_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabi)

set(CMAKE_C_FLAGS_INIT "-mcpu=arm926ej-s -mfloat-abi=soft")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=arm926ej-s -mfloat-abi=soft")

set(ENV{PKG_CONFIG_SYSROOT_DIR} "${PARKCAM_ARMEL_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${PARKCAM_ARMEL_SYSROOT}/usr/lib/arm-linux-gnueabi/pkgconfig:${PARKCAM_ARMEL_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu arm926 -L "${PARKCAM_ARMEL_SYSROOT}")
