# The ABI of libkitbag.so.1 against the baseline in abi/ (libabigail's
# abidw and abidiff, Debian's abigail-tools; without them both are left
# out).
#   ctest -R abi_compatible -V        the check, listing any additions
#   cmake --build <dir> --target abi-baseline
#                                     rewrite the baseline from this build
# The baseline describes the exported functions and variables and the types
# of the public headers; the opaque records are not part of it.
set(KITBAG_ABI_BASELINE ${PROJECT_SOURCE_DIR}/abi/libkitbag.so.${PROJECT_VERSION_MAJOR}.abi)
# The baseline was taken from an x86-64 Linux build: type sizes and layouts
# differ on 32-bit targets, and a Windows DLL has no ELF to compare, so the
# check runs there alone.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SIZEOF_VOID_P EQUAL 8
   AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(KITBAG_ABI_HOST ON)
else()
  set(KITBAG_ABI_HOST OFF)
endif()
find_program(KITBAG_ABIDW abidw)
find_program(KITBAG_ABIDIFF abidiff)
if(KITBAG_ABIDW AND KITBAG_ABI_HOST)
  # Short locations keep the file free of this checkout's paths; the
  # header names in them tell public types from private ones.
  add_custom_target(abi-baseline
    COMMAND ${KITBAG_ABIDW} --no-corpus-path --no-comp-dir-path --short-locs
      --headers-dir ${PROJECT_SOURCE_DIR}/include/kitbag --drop-private-types
      --out-file ${KITBAG_ABI_BASELINE} $<TARGET_FILE:kitbag>
    DEPENDS kitbag
    COMMENT "ABI baseline written to ${KITBAG_ABI_BASELINE}"
    VERBATIM)
endif()
if(KITBAG_BUILD_TESTS AND KITBAG_ABI_HOST AND KITBAG_ABIDIFF AND EXISTS ${KITBAG_ABI_BASELINE})
  add_test(NAME abi_compatible
    COMMAND ${CMAKE_COMMAND}
      -DABIDIFF=${KITBAG_ABIDIFF} -DBASELINE=${KITBAG_ABI_BASELINE}
      -DLIBRARY=$<TARGET_FILE:kitbag> -DHEADERS=${PROJECT_SOURCE_DIR}/include/kitbag
      -P ${PROJECT_SOURCE_DIR}/cmake/check_abi.cmake)
endif()
