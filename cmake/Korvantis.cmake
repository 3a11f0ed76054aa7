# Shared build rules. Every folder is one static library made of the .cpp
# files it holds, so adding a module means adding its two files, nothing more.

set(KORV_WARNINGS -Wall -Wextra)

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
  target_link_libraries(${target} PRIVATE ${A_DEPS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
endfunction()
