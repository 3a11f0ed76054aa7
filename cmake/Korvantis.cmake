# Shared build rules. Every folder is one static library made of the .cpp
# files it holds, so adding a module means adding its two files, nothing more.

set(KORV_WARNINGS -Wall -Wextra)
# CI makes warnings errors (KORV_WERROR=ON); a user's build only shows them.
if(KORV_WERROR)
  list(APPEND KORV_WARNINGS -Werror)
endif()

if(KORV_SANITIZE AND KORV_SANITIZE_THREAD)
  message(FATAL_ERROR "KORV_SANITIZE and KORV_SANITIZE_THREAD cannot be combined")
endif()

if(KORV_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(KORV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KORV_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fsanitize-coverage-ignorelist=${CMAKE_CURRENT_LIST_DIR}/fuzz-coverage-ignore.txt)
  add_link_options(-fsanitize=address,undefined)
endif()

# Each library sees only its own headers and those of the libraries it links:
# its headers are staged (as links) under build/include/<target>/<folder>/,
# and that folder, not the source tree, is its public include directory. So
# `#include "match/X.h"` from a library that does not link match fails to
# build. Programs above every library (tests, tools, benchmarks, fuzz
# targets, the game) include from the source tree.
function(korv_stage_headers target)
  file(RELATIVE_PATH _folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(_stage ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${_stage})
  file(MAKE_DIRECTORY ${_stage}/${_folder})
  file(GLOB _headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.inc)
  foreach(_header ${_headers})
    get_filename_component(_name ${_header} NAME)
    file(CREATE_LINK ${_header} ${_stage}/${_folder}/${_name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${_stage})
endfunction()

# korv_add_library(target [DEPS lib...] [PRIVATE_DEPS lib...])
function(korv_add_library target)
  cmake_parse_arguments(A "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${sources})
  korv_stage_headers(${target})
  target_compile_options(${target} PRIVATE ${KORV_WARNINGS})
  target_link_libraries(${target} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY KORV_LIBRARIES ${target})
endfunction()

# The game layer is a stack of floors (docs/design.md): each game library
# names the libraries directly below it, and reaches further up only through
# hook tables that the code above installs.
# korv_add_game_library(target DEPS lib...)
function(korv_add_game_library target)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  set(_deps)
  foreach(_lib ${A_DEPS})
    if(TARGET ${_lib})
      list(APPEND _deps ${_lib})
    endif()
  endforeach()
  korv_add_library(${target} DEPS ${_deps})
endfunction()

# Every library declared so far, bottom layer first (for programs that take
# the whole system: benchmarks, fuzz targets, the game).
function(korv_all_libraries out)
  get_property(_all GLOBAL PROPERTY KORV_LIBRARIES)
  set(${out} ${_all} PARENT_SCOPE)
endfunction()

# korv_add_tests(target [DEPS lib...]): one test program of every *_test.cpp in the folder.
function(korv_add_tests target)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_compile_options(${target} PRIVATE ${KORV_WARNINGS})
  target_link_libraries(${target} PRIVATE ${A_DEPS} testsupport GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# korv_add_bench(target source [DEPS lib...])
function(korv_add_bench target source)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  add_executable(${target} ${source})
  target_compile_options(${target} PRIVATE ${KORV_WARNINGS})
  target_link_libraries(${target} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# korv_add_fuzzer(target source [DEPS lib...])
function(korv_add_fuzzer target source)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  add_executable(${target} ${source})
  target_compile_options(${target} PRIVATE ${KORV_WARNINGS})
  target_link_libraries(${target} PRIVATE ${A_DEPS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
endfunction()
