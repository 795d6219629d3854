# The Python package `inkra`: its Python files and the compiled module
# `inkra._inkra`. A build tree holds the package laid out as installed, with
# the project's metadata beside it, so that putting the build directory on
# sys.path imports it, version included.

find_package(Python 3.8 REQUIRED COMPONENTS Interpreter Development.Module)
if(NOT pybind11_DIR)
  execute_process(COMMAND ${Python_EXECUTABLE} -m pybind11 --cmakedir
                  OUTPUT_VARIABLE pybind11_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
find_package(pybind11 CONFIG REQUIRED)

pybind11_add_module(_inkra python/lib.cpp)
target_compile_options(_inkra PRIVATE -Wall -Wextra)
target_link_libraries(_inkra PRIVATE inkra_core)
set_target_properties(_inkra PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/inkra)
# The interpreter needs the one initialisation function; nothing else of the
# module, the core or the templates it instantiates is exported.
set(inkra_exports ${CMAKE_CURRENT_BINARY_DIR}/inkra.exports)
file(WRITE ${inkra_exports} "{ global: PyInit__inkra; local: *; };\n")
target_link_options(_inkra PRIVATE -Wl,--version-script=${inkra_exports})
set_property(TARGET _inkra APPEND PROPERTY LINK_DEPENDS ${inkra_exports})

if(SKBUILD)
  install(TARGETS _inkra LIBRARY DESTINATION inkra)
  return()
endif()

file(GLOB INKRA_PACKAGE_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/python/inkra/*)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/inkra)
foreach(f ${INKRA_PACKAGE_FILES})
  get_filename_component(name ${f} NAME)
  if(NOT name STREQUAL "__pycache__")
    file(CREATE_LINK ${f} ${CMAKE_BINARY_DIR}/inkra/${name} SYMBOLIC)
  endif()
endforeach()
# The module once lay at the top of the build tree; a stale copy would shadow
# nothing, but would confuse whoever finds it.
file(GLOB INKRA_STALE ${CMAKE_BINARY_DIR}/inkra.cpython-*.so ${CMAKE_BINARY_DIR}/inkra-*.dist-info)
if(INKRA_STALE)
  file(REMOVE_RECURSE ${INKRA_STALE})
endif()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/pyproject.toml)
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/pyproject.toml INKRA_VERSION_LINE REGEX "^version = \"[^\"]+\"")
string(REGEX REPLACE "^version = \"([^\"]+)\".*" "\\1" INKRA_VERSION "${INKRA_VERSION_LINE}")
file(WRITE ${CMAKE_BINARY_DIR}/inkra-${INKRA_VERSION}.dist-info/METADATA
     "Metadata-Version: 2.1\nName: inkra\nVersion: ${INKRA_VERSION}\n")
