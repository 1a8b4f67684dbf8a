# libFuzzer targets. Built when the compiler is clang, or with a separate
# clang++ when one is installed and can link a fuzzer; each target's short
# bounded run is a ctest with the label "fuzz".
#
#   zorvo_fuzzer(NAME <name> SOURCES <files...> [SEEDS <dirs...>]
#                [DEPENDS <targets...>] [MAX_LEN <bytes>] [UNRESOLVED_OK])
#
# makes the target fuzz_<name> (program <name>_fuzzer) and the test
# fuzz_<name>_short. Sources are paths from the repository root. SEEDS are
# read-only corpus folders; DEPENDS are targets that must be built first
# (e.g. the step that writes generated seeds). UNRESOLVED_OK lets a target
# take a reader out of a unit that needs much of the game: the symbols the
# reader does not reach stay unresolved (the program is linked at a fixed
# address so they resolve to 0; a call to one would crash, which the fuzzer
# reports).
set(ZORVO_FUZZ_FLAGS -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
set(ZORVO_FUZZ_LINK -fsanitize=fuzzer,address,undefined)

set(ZORVO_FUZZ_MODE "")
if(CMAKE_BUILD_TYPE STREQUAL "Asan")
  # The fuzzers are sanitizer builds of their own and run in the normal
  # build's suite; the sanitizer build leaves them out.
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(ZORVO_FUZZ_MODE native)
else()
  find_program(ZORVO_CLANGXX NAMES clang++ clang++-14)
  if(ZORVO_CLANGXX)
    # Probe once that this clang can link a fuzzer (its runtime may be missing).
    if(NOT DEFINED ZORVO_CLANG_FUZZER_OK)
      file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/probe.cpp
        "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
      execute_process(COMMAND ${ZORVO_CLANGXX} -fsanitize=fuzzer ${CMAKE_CURRENT_BINARY_DIR}/probe.cpp
                              -o ${CMAKE_CURRENT_BINARY_DIR}/probe
                      RESULT_VARIABLE probe_rc OUTPUT_QUIET ERROR_QUIET)
      if(probe_rc EQUAL 0)
        set(ZORVO_CLANG_FUZZER_OK ON CACHE INTERNAL "")
      else()
        set(ZORVO_CLANG_FUZZER_OK OFF CACHE INTERNAL "")
      endif()
    endif()
    if(ZORVO_CLANG_FUZZER_OK)
      set(ZORVO_FUZZ_MODE clang)
    endif()
  endif()
endif()

if(ZORVO_FUZZ_MODE AND (NOT DEFINED ZORVO_TESTS OR ZORVO_TESTS))
  enable_testing()
  set(ZORVO_FUZZ_TESTS ON)
endif()

function(zorvo_fuzzer)
  cmake_parse_arguments(F "UNRESOLVED_OK" "NAME;MAX_LEN" "SOURCES;SEEDS;DEPENDS" ${ARGN})
  if(NOT ZORVO_FUZZ_MODE)
    return()
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 4096)
  endif()
  set(srcs "")
  set(deps "")
  foreach(s ${F_SOURCES})
    list(APPEND srcs ${CMAKE_SOURCE_DIR}/${s})
    get_filename_component(d ${CMAKE_SOURCE_DIR}/${s} DIRECTORY)
    file(GLOB hdrs CONFIGURE_DEPENDS ${d}/*.h)
    list(APPEND deps ${hdrs})
  endforeach()
  list(REMOVE_DUPLICATES deps)
  set(link ${ZORVO_FUZZ_LINK})
  if(F_UNRESOLVED_OK)
    list(APPEND link -no-pie -Wl,--unresolved-symbols=ignore-all)
  endif()
  set(target fuzz_${F_NAME})

  if(ZORVO_FUZZ_MODE STREQUAL "native")
    add_executable(${target} ${srcs})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${F_NAME}_fuzzer)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${ZORVO_FUZZ_FLAGS})
    target_link_options(${target} PRIVATE ${link})
    set(exe $<TARGET_FILE:${target}>)
  else()
    set(exe ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}_fuzzer)
    add_custom_command(OUTPUT ${exe}
      COMMAND ${ZORVO_CLANGXX} ${ZORVO_FUZZ_FLAGS} -I${CMAKE_SOURCE_DIR} ${srcs} ${link} -o ${exe}
      DEPENDS ${srcs} ${deps}
      COMMENT "Building the ${F_NAME} fuzzer with clang"
      VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${exe})
  endif()
  if(F_DEPENDS)
    add_dependencies(${target} ${F_DEPENDS})
  endif()

  if(ZORVO_FUZZ_TESTS)
    # The short run starts from the seeds alone in a fresh folder, so that
    # its start-up (which runs every unit of the corpus before the clock is
    # looked at) stays as short on the hundredth run as on the first. Only a
    # crash, a leak or a failed check fails it: the time limit ends it with
    # success however loaded the machine is (a unit's own limit, 1200 s,
    # is beyond the test's).
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus_short/${F_NAME})
    add_test(NAME ${target}_short
      COMMAND sh -c "rm -rf \"$0\" && mkdir -p \"$0\" && exec \"$@\"" ${corpus}
              ${exe} -max_total_time=10 -max_len=${F_MAX_LEN} -seed=1 ${corpus} ${F_SEEDS}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${target}_short PROPERTIES LABELS fuzz TIMEOUT 120)
  endif()
endfunction()

