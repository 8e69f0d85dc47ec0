# The unit simulator (tests/peers/UnitSimulator): written from the protocol's description alone,
# so it links Qt Core only, never the program's library. Used in process by the tests and the
# unit frame fuzz target; unit_simulator is its pseudo-terminal form for manual runs.
if(NOT TARGET velkor_unitsim)
  add_library(velkor_unitsim STATIC ${CMAKE_SOURCE_DIR}/tests/peers/UnitSimulator.cpp
    ${CMAKE_SOURCE_DIR}/tests/peers/UnitSimulatorSetup.cpp
    ${CMAKE_SOURCE_DIR}/tests/peers/UnitSimulatorLive.cpp
    ${CMAKE_SOURCE_DIR}/tests/peers/UnitSimulatorTimedRecording.cpp
    ${CMAKE_SOURCE_DIR}/tests/peers/UnitSimulatorFullFlash.cpp
    ${CMAKE_SOURCE_DIR}/tests/peers/UnitSimulatorBuiltinTests.cpp
    ${CMAKE_SOURCE_DIR}/tests/peers/UnitSimulatorGait.cpp
    ${CMAKE_SOURCE_DIR}/tests/peers/UnitSimulatorEditions.cpp
    ${CMAKE_SOURCE_DIR}/tests/peers/UnitFlashImage.cpp ${CMAKE_SOURCE_DIR}/tests/peers/UnitFlashImage.h
    ${CMAKE_SOURCE_DIR}/tests/peers/UnitSimulator.h
    ${CMAKE_SOURCE_DIR}/tests/peers/UnitSimulatorBootloader.cpp ${CMAKE_SOURCE_DIR}/tests/peers/UnitSimulatorBootloader.h)
  target_include_directories(velkor_unitsim PUBLIC ${CMAKE_SOURCE_DIR}/tests/peers)
  target_link_libraries(velkor_unitsim PUBLIC Qt5::Core util)
  velkor_set_warnings(velkor_unitsim)
  if(VELKOR_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(velkor_unitsim PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endif()

# The unit behind a Wi-Fi bridge: the simulator over loopback TCP, with the bridge's heartbeat.
if(NOT TARGET velkor_bridgesim)
  add_library(velkor_bridgesim STATIC ${CMAKE_SOURCE_DIR}/tests/peers/BridgeUnit.cpp
    ${CMAKE_SOURCE_DIR}/tests/peers/BridgeUnit.h)
  target_link_libraries(velkor_bridgesim PUBLIC velkor_unitsim Qt5::Network)
  velkor_set_warnings(velkor_bridgesim)
endif()
