# Helpers shared by every folder's CMakeLists.txt.

# korve_library([external libraries...]): the folder's static library
# korve_<folder>, from every .cpp directly in it. Headers are included as
# "folder/name.h" from the source root. Folder libraries never link each other:
# korve_link_all puts them all in one rescanned group.
function(korve_library)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" name ${rel})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(korve_${name} STATIC ${srcs})
  # The test build compiles each folder's sources in batches (KORVE_UNITY,
  # scripts/test_configure.sh): the standard headers and their templates are
  # read and instantiated once a batch instead of once a file, which takes the
  # sanitized program's compile to about a third. Any files of a folder may
  # meet in a batch, so what a file keeps to itself (anonymous namespace,
  # static) is named uniquely within its folder. The release build compiles
  # file by file, so a file that misses an include is still caught there.
  if(KORVE_UNITY)
    set_target_properties(korve_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KORVE_UNITY_BATCH})
    target_compile_options(korve_${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  target_include_directories(korve_${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  if(ARGN)
    target_link_libraries(korve_${name} PUBLIC ${ARGN})
    set_property(GLOBAL APPEND PROPERTY KORVE_EXTERNAL_LIBS ${ARGN})
  endif()
endfunction()

# korve_link_all(target): links every folder library in one rescanned group, so
# calls between folders resolve whatever the order of the static libraries.
function(korve_link_all target)
  get_property(libs GLOBAL PROPERTY KORVE_LIBS)
  get_property(ext GLOBAL PROPERTY KORVE_EXTERNAL_LIBS)
  string(REPLACE ";" "," joined "${libs}")
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${joined}>" ${ext})
  if(TARGET korve_asan_options)
    target_link_libraries(${target} PRIVATE korve_asan_options)
  endif()
endfunction()

# korve_test_code(target): a test program's or benchmark's own sources are
# checked by AddressSanitizer alone in the sanitized build. The program's
# code they call keeps every check; the undefined-behaviour checks of the
# test framework's macros cost a fifth of the tests' compile time.
function(korve_test_code target)
  if(KORVE_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()
