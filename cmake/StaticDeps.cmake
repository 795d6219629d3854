# The wheel's C and C++ dependencies linked into the module, so that it runs
# on machines without them: ICU's common library with a data package holding
# only what inkra loads from it (the NFKC data; NFC, NFD, bidi classes and the
# character properties are compiled into libicuuc), libpng and zlib.
#
# qpdf stays a shared library: Debian compiles libqpdf.a as position-
# independent executable code, whose references to glibc's data cannot be
# relocated inside a shared module. auditwheel copies libqpdf and what it
# needs (GnuTLS for decryption, libjpeg) into the wheel instead.

find_library(INKRA_ICUUC_A libicuuc.a REQUIRED)
find_library(INKRA_ICUDATA_A libicudata.a REQUIRED)
find_library(INKRA_PNG_A NAMES libpng16.a libpng.a REQUIRED)
find_library(INKRA_Z_A libz.a REQUIRED)
find_program(INKRA_ICUPKG icupkg PATHS /usr/sbin /usr/local/sbin REQUIRED)
find_package(Threads REQUIRED)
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
add_library(inkra_icudata STATIC ${CMAKE_CURRENT_BINARY_DIR}/generated/icudata.S)

add_library(inkra_static_deps INTERFACE)
target_include_directories(inkra_static_deps INTERFACE ${ICU_INCLUDE_DIRS} ${PNG_INCLUDE_DIRS} ${ZLIB_INCLUDE_DIRS})
target_link_libraries(inkra_static_deps INTERFACE ${INKRA_ICUUC_A} inkra_icudata ${INKRA_PNG_A} ${INKRA_Z_A}
                      ${CMAKE_DL_LIBS} Threads::Threads m)
# Their symbols stay inside the module, whatever else the process loads.
target_link_options(inkra_static_deps INTERFACE LINKER:--exclude-libs,ALL)
