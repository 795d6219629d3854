# A libicudata holding only the data inkra loads from ICU: the NFKC tables.
# NFC, NFD, the bidi classes and the character properties are compiled into
# libicuuc itself. The system's libicudata is some 30 MB; this one is some
# 60 kB, and the wheel's repair bundles it in place of the system's.
#
# (The wheel links every library dynamically: Debian compiles its static
# libraries as position-independent executable code, which a shared module
# cannot hold.)

find_library(INKRA_ICUDATA_A libicudata.a REQUIRED)
find_program(INKRA_ICUPKG icupkg PATHS /usr/sbin /usr/local/sbin REQUIRED)
enable_language(ASM)

string(REGEX MATCH "^[0-9]+" INKRA_ICU_MAJOR "${ICU_VERSION}")
set(INKRA_ICU_PACKAGE icudt${INKRA_ICU_MAJOR}l)
set(INKRA_ICU_ITEMS nfkc.nrm)
set(INKRA_ICU_WORK ${CMAKE_CURRENT_BINARY_DIR}/icudata)
set(INKRA_ICU_DAT ${INKRA_ICU_WORK}/out/${INKRA_ICU_PACKAGE}.dat)

# libicudata.a holds the whole package as the read-only data of one object:
# take it out as a .dat file, extract the items kept and package them alone.
add_custom_command(
  OUTPUT ${INKRA_ICU_DAT}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${INKRA_ICU_WORK}/items ${INKRA_ICU_WORK}/out
  COMMAND ${CMAKE_COMMAND} -E make_directory ${INKRA_ICU_WORK}/items ${INKRA_ICU_WORK}/out
  COMMAND ${CMAKE_AR} x ${INKRA_ICUDATA_A} ${INKRA_ICU_PACKAGE}_dat.o
  COMMAND ${CMAKE_OBJCOPY} -O binary --only-section=.rodata ${INKRA_ICU_PACKAGE}_dat.o ${INKRA_ICU_PACKAGE}.dat
  COMMAND ${INKRA_ICUPKG} -x ${INKRA_ICU_ITEMS} -d items ${INKRA_ICU_PACKAGE}.dat
  COMMAND ${INKRA_ICUPKG} -tl -s items -a ${INKRA_ICU_ITEMS} new out/${INKRA_ICU_PACKAGE}.dat
  WORKING_DIRECTORY ${INKRA_ICU_WORK}
  DEPENDS ${INKRA_ICUDATA_A}
  COMMENT "Cutting ICU's data down to ${INKRA_ICU_ITEMS}"
  VERBATIM)

file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/icudata.S CONTENT
"    .section .rodata
    .balign 16
    .globl icudt${INKRA_ICU_MAJOR}_dat
    .type icudt${INKRA_ICU_MAJOR}_dat, @object
icudt${INKRA_ICU_MAJOR}_dat:
    .incbin \"${INKRA_ICU_DAT}\"
    .size icudt${INKRA_ICU_MAJOR}_dat, . - icudt${INKRA_ICU_MAJOR}_dat
    .section .note.GNU-stack,\"\",@progbits
")
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/generated/icudata.S PROPERTIES OBJECT_DEPENDS ${INKRA_ICU_DAT})
add_library(inkra_icudata SHARED ${CMAKE_CURRENT_BINARY_DIR}/generated/icudata.S)
set_target_properties(inkra_icudata PROPERTIES OUTPUT_NAME icudata SOVERSION ${INKRA_ICU_MAJOR}
                      LIBRARY_OUTPUT_DIRECTORY ${INKRA_ICU_DATA_DIR} LINKER_LANGUAGE CXX)
