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
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# korv_add_library(target [DEPS lib...] [PRIVATE_DEPS lib...])
function(korv_add_library target)
  cmake_parse_arguments(A "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${KORV_WARNINGS})
  target_link_libraries(${target} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY KORV_LIBRARIES ${target})
endfunction()

# The game's subsystem folders (objects, pathing, orders, scenario, match,
# console, ingame, ai, glue) call each other freely, as one layer above the
# shell (sound sits above them): each is a library of its own, and korv_link_game_layer
# links every one of them to all the others once they are all declared.
# korv_add_game_library(target [DEPS lib...])
function(korv_add_game_library target)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  set(_below)
  foreach(_lib shell_dlg shell_gds shell kavel_net kavel_graphics kavel_core host)
    if(TARGET ${_lib})
      list(APPEND _below ${_lib})
    endif()
  endforeach()
  korv_add_library(${target} DEPS ${_below} ${A_DEPS})
  set_property(GLOBAL APPEND PROPERTY KORV_GAME_LIBRARIES ${target})
endfunction()

function(korv_link_game_layer)
  get_property(_game GLOBAL PROPERTY KORV_GAME_LIBRARIES)
  foreach(_lib ${_game})
    set(_others ${_game})
    list(REMOVE_ITEM _others ${_lib})
    if(_others)
      target_link_libraries(${_lib} PUBLIC ${_others})
      # Static libraries that call each other: let the linker see the group
      # often enough to resolve calls across all of them.
      set_property(TARGET ${_lib} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
    endif()
  endforeach()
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
