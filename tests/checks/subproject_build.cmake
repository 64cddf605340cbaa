# Configures and builds tests/subproject (Velmorra taken in with add_subdirectory) in a folder of
# its own and runs what it built.
#   cmake -DSOURCE=<velmorra> -DBINARY=<folder> [-DJOBS=n] -P subproject_build.cmake
if(NOT JOBS)
    set(JOBS 2)
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}/tests/subproject" -B "${BINARY}"
        -DCMAKE_BUILD_TYPE=Release "-DVELMORRA_SOURCE=${SOURCE}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the outer project did not configure")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY}" -j ${JOBS} --target outer_instrument
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the outer project did not build")
endif()
execute_process(COMMAND "${BINARY}/outer_instrument" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the outer project's program failed")
endif()
