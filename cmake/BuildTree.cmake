# For the scripts that build an extra tree of their own (ThreadSanitizer,
# fuzzing): configures SOURCE_ROOT into BUILD_DIR with the given arguments
# and builds TARGETS with every core.
function(strimo_build_tree what)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_ROOT} -B ${BUILD_DIR} -G Ninja ${ARGN}
                    OUTPUT_QUIET RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${what}: configure failed")
    endif()
    # nproc counts the cores this process may use (a CI runner pinned to two
    # of a larger machine's), where CMake's query counts the machine's.
    execute_process(COMMAND nproc OUTPUT_VARIABLE jobs OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} -j ${jobs} --target ${TARGETS} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${what}: build failed")
    endif()
endfunction()
