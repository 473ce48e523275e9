# quillet_library(NAME DIR [PUBLIC ...] [PRIVATE ...]): a static library of every .cpp/.h directly in DIR.
# Link PUBLIC what the library's headers need, PRIVATE what only its .cpp files need.
function(quillet_library name dir)
    file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    if(NOT _src)
        set(_stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
        if(NOT EXISTS ${_stub})
            file(WRITE ${_stub} "// nothing here yet\n")
        endif()
        set(_src ${_stub})
    endif()
    add_library(${name} STATIC ${_src})
    target_link_libraries(${name} ${ARGN})
    # The moc step does not notice a file added to the folder by itself: when the list changed since the last
    # configure, its stamp goes, so the next build runs it again.
    set(_list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.txt)
    set(_old "")
    if(EXISTS ${_list_file})
        file(READ ${_list_file} _old)
    endif()
    if(NOT _old STREQUAL "${_src}")
        file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp)
        file(WRITE ${_list_file} "${_src}")
    endif()
endfunction()

# quillet_tests(DIR LIBS...): every DIR/tst_*.cpp is one QtTest executable and one ctest test.
# Helpers of that folder alone sit in DIR/support/ and are linked into each; fixtures shared by several
# folders come from the quillet_testfixtures library.
function(quillet_tests dir)
    file(GLOB _tests CONFIGURE_DEPENDS ${dir}/tst_*.cpp)
    file(GLOB _support CONFIGURE_DEPENDS ${dir}/support/*.cpp ${dir}/support/*.h)
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/tests ${dir})
    string(REPLACE "/" "_" _prefix "${_rel}")
    # A runtime folder of the tests' own: without XDG_RUNTIME_DIR, Qt's widget tests make one in the temporary folder
    # that outlasts them.
    set(_runtime ${CMAKE_BINARY_DIR}/test-runtime)
    if(NOT EXISTS ${_runtime})
        file(MAKE_DIRECTORY ${_runtime})
        file(CHMOD ${_runtime} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    endif()
    foreach(_t ${_tests})
        get_filename_component(_n ${_t} NAME_WE)
        set(_target ${_prefix}_${_n})
        add_executable(${_target} ${_t} ${_support})
        target_link_libraries(${_target} PRIVATE ${ARGN} quillet_testfixtures Qt6::Test)
        if(TARGET quillet_qt_own_races)
            target_link_libraries(${_target} PRIVATE quillet_qt_own_races)
        endif()
        set_target_properties(${_target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
        add_test(NAME ${_target} COMMAND ${_target})
        set_tests_properties(${_target} PROPERTIES
            ENVIRONMENT
            "QT_QPA_PLATFORM=offscreen;QUILLET_RESOURCES=${CMAKE_BINARY_DIR}/Resources;XDG_RUNTIME_DIR=${_runtime}"
            TIMEOUT ${QUILLET_TEST_TIMEOUT})
    endforeach()
endfunction()
