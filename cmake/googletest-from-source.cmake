# GoogleTest for a cross build: Debian's sources (package googletest, /usr/src/googletest)
# compiled with the cross compiler, as the targets GTest::gtest and GTest::gtest_main that
# find_package(GTest) gives a native build (GoogleTest's own build defines both).
set(QUARVELIN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
if(NOT EXISTS ${QUARVELIN_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's sources are not in ${QUARVELIN_GOOGLETEST_SOURCE} (Debian package googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(${QUARVELIN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest is outside code: it gets none of the project's warning options.
set_target_properties(gtest gtest_main PROPERTIES COMPILE_OPTIONS "")
