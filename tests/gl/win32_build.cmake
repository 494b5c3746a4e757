# The Windows build (mingw, run under Wine) has only the GL tests: test_gl.exe
# with GoogleTest built from its sources. Included by tests/CMakeLists.txt when
# the Windows tree is configured with NEVO_TESTS=ON. The Linux test_gl runs it
# under Wine (WindowsBuild.GlTestsPassUnderWine) when NEVO_WIN32_BUILD_DIR names
# that tree; the Windows tree's own ctest runs it through the toolchain's
# emulator (scripts/wine-run). Both need a display (xvfb-run).
set(NEVO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows test build")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${NEVO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

file(GLOB gl_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
# Tests of the X11 platform layer (named *_x11_test.cpp) belong to the Linux
# build only, and so does the test that runs this program under Wine.
list(FILTER gl_test_sources EXCLUDE REGEX "(_x11_test|/wine_test)\\.cpp$")
add_executable(test_gl ${gl_test_sources})
target_link_libraries(test_gl PRIVATE nevo_core nevo_host_window gtest gtest_main)
# The picture-reading helpers shared with the other test programs live in tests/.
target_include_directories(test_gl PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(test_gl PRIVATE
  NEVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  NEVO_BINARY_DIR="${CMAKE_BINARY_DIR}"
  NEVO_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/../shared/testdata"
  NEVO_WIN32_BUILD_DIR="")
# One ctest entry for the whole program: every process start under Wine costs
# seconds. (The Linux tree runs it in shards, see wine_test.cpp.)
add_test(NAME test_gl_win32 COMMAND test_gl)
set_tests_properties(test_gl_win32 PROPERTIES LABELS gl_win32 TIMEOUT 600 ENVIRONMENT NEVO_UNATTENDED=1)
