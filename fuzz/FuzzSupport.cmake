# The fuzz targets' shared set-up (fuzz/FuzzEnvironment), used by the libFuzzer build (fuzz/)
# and by the tests that replay the corpora (tests/fuzz/). It stands on the tests'
# TestEnvironment: taken from the tests' support library when the tests are built, else
# compiled here.
if(NOT TARGET velkor_fuzzsupport)
  set(sources ${CMAKE_SOURCE_DIR}/fuzz/FuzzEnvironment.cpp ${CMAKE_SOURCE_DIR}/fuzz/FuzzEnvironment.h)
  if(NOT TARGET velkor_testsupport)
    list(APPEND sources ${CMAKE_SOURCE_DIR}/tests/support/TestEnvironment.cpp
      ${CMAKE_SOURCE_DIR}/tests/support/TestEnvironment.h)
  endif()
  add_library(velkor_fuzzsupport STATIC ${sources})
  target_include_directories(velkor_fuzzsupport PUBLIC ${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(velkor_fuzzsupport PUBLIC ${VELKOR_TEST_CORE} Qt5::Test)
  if(TARGET velkor_testsupport)
    target_link_libraries(velkor_fuzzsupport PUBLIC velkor_testsupport)
  else()
    target_compile_definitions(velkor_fuzzsupport PRIVATE VELKOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  endif()
  velkor_set_warnings(velkor_fuzzsupport)
endif()

# The unit simulator, whose frame cutter the unit frame target fuzzes too.
include(${CMAKE_SOURCE_DIR}/tests/peers/UnitSimulator.cmake)
target_link_libraries(velkor_fuzzsupport PUBLIC velkor_unitsim)
