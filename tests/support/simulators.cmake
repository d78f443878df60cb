# The simulated UPSes and test doubles of tests/support that need no test
# framework: the tests build on them, and so do the benchmarks, which run
# the families over the same in-process simulator links without GoogleTest.
# Only the top folder: subfolders hold shims and doubles built as shared
# objects. The files that fail a running test (harnesses that wait under a
# limit, child runs of a test) go into the tests' support library only.
file(GLOB KELO_SIMULATOR_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
set(KELO_TEST_FRAMEWORK_SUPPORT_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/childrun.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hidrigchecks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hidupsrig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/proxyharness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tavorigthread.cpp)
# The v2eODM handshake values of the tests go into every program that
# speaks to the simulators (and the test build of the library) directly, in
# place of the build's values.
set(KELO_TEST_HANDSHAKE_SOURCE ${CMAKE_CURRENT_LIST_DIR}/v2eODM_testhandshake.cpp)
list(REMOVE_ITEM KELO_SIMULATOR_SOURCES ${KELO_TEST_HANDSHAKE_SOURCE} ${KELO_TEST_FRAMEWORK_SUPPORT_SOURCES})
add_library(kelo_simulators STATIC ${KELO_SIMULATOR_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
# Headers are named from the tests folder ("support/v2esim.h").
target_include_directories(kelo_simulators PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(kelo_simulators PUBLIC kelodriver_core)
