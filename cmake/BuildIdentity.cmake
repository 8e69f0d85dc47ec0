# Identity of the build: the edition it serves, the installation's default endpoints, and the
# build date and source revision (from git, regenerated only when they change).

set(VELKOR_EDITION "5" CACHE STRING
  "Edition of this build: 0..6 or a code (MIRVO, KEVRO, TELBANE, DALT, Pelto, BRIXO, QUENTOR)")
set(_velkor_edition_codes MIRVO KEVRO TELBANE DALT Pelto BRIXO QUENTOR)
if(VELKOR_EDITION MATCHES "^[0-9]+$")
  list(LENGTH _velkor_edition_codes _count)
  if(VELKOR_EDITION LESS _count)
    list(GET _velkor_edition_codes ${VELKOR_EDITION} VELKOR_EDITION_CODE)
  else()
    set(VELKOR_EDITION_CODE "${VELKOR_EDITION}")
  endif()
else()
  set(VELKOR_EDITION_CODE "${VELKOR_EDITION}")
endif()
if(NOT VELKOR_EDITION_CODE IN_LIST _velkor_edition_codes)
  message(WARNING "VELKOR_EDITION '${VELKOR_EDITION}' names no edition: no forced settings will be written")
endif()
message(STATUS "Velkor edition: ${VELKOR_EDITION_CODE}")

set(VELKOR_FIRMWARE_URL "https://update.velkor.example/firmware/" CACHE STRING
  "Default of Updater/FirmwareUrl (unit firmware folder on the update server, ends in /)")
set(VELKOR_HOST_SOFTWARE_URL "https://update.velkor.example/hostsoftware/" CACHE STRING
  "Default of Updater/HostSoftwareUrl (host software folder on the update server, ends in /)")
set(VELKOR_HOSPITAL_REST_URL "https://hospital.velkor.example/wsDev/" CACHE STRING
  "Default of Hospital/RestBaseAdress (hospital web service, path ends in wsDev/)")
set(VELKOR_CLOUD_HOST "cloud.velkor.example" CACHE STRING
  "Default of CloudSync/AddressFTP (host name of the cloud share)")

# The edition is compiled into one small unit outside the core library (BuildEdition.cpp),
# once per edition a program is linked for: velkor_link_edition(<target> [<code>]) links the
# configured edition, or the one named.
function(velkor_link_edition target)
  set(code "${VELKOR_EDITION_CODE}")
  if(ARGC GREATER 1)
    set(code "${ARGV1}")
  endif()
  set(lib velkor_edition_${code})
  if(NOT TARGET ${lib})
    add_library(${lib} OBJECT ${CMAKE_SOURCE_DIR}/BuildEdition.cpp)
    target_compile_definitions(${lib} PRIVATE "VELKOR_EDITION_CODE=\"${code}\"")
    target_include_directories(${lib} PRIVATE ${CMAKE_SOURCE_DIR}/Sources)
    target_link_libraries(${lib} PRIVATE Qt5::Core)
    if(COMMAND velkor_set_warnings)
      velkor_set_warnings(${lib})
    endif()
  endif()
  target_link_libraries(${target} PRIVATE ${lib})
endfunction()
set_property(SOURCE ${CMAKE_SOURCE_DIR}/Sources/DefaultSettingsTable.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS
    "VELKOR_FIRMWARE_URL=\"${VELKOR_FIRMWARE_URL}\""
    "VELKOR_HOST_SOFTWARE_URL=\"${VELKOR_HOST_SOFTWARE_URL}\""
    "VELKOR_HOSPITAL_REST_URL=\"${VELKOR_HOSPITAL_REST_URL}\""
    "VELKOR_CLOUD_HOST=\"${VELKOR_CLOUD_HOST}\"")

# The header is rewritten by a script at every build, but only when its text changes, so a
# build without a new commit recompiles nothing.
set(VELKOR_BUILD_IDENTITY_HEADER ${CMAKE_BINARY_DIR}/generated/VelkorBuildIdentity.h)
find_package(Git QUIET)
add_custom_target(velkor_build_identity ALL
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
    -DOUTPUT=${VELKOR_BUILD_IDENTITY_HEADER}
    -DGIT_EXECUTABLE=${GIT_EXECUTABLE}
    -P ${CMAKE_SOURCE_DIR}/cmake/BuildIdentityGenerate.cmake
  BYPRODUCTS ${VELKOR_BUILD_IDENTITY_HEADER}
  COMMENT "Checking build identity"
  VERBATIM)
