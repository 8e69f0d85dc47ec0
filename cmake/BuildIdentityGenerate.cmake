# Writes VelkorBuildIdentity.h: VELKOR_BUILD_DATE (yyyy.MM.dd.hh.mm.ss, UTC) and
# VELKOR_SOURCE_REVISION (seven-character short hash). Inside git both come from the checked-out
# commit; outside git the date is the time of the first build in this build tree and the
# revision is "unknown". The file is only rewritten when its text changes.
# Inputs: SOURCE_DIR, OUTPUT, GIT_EXECUTABLE (may be empty).

set(date "")
set(revision "")
if(GIT_EXECUTABLE)
  set(ENV{TZ} "UTC")
  execute_process(
    COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} log -1 --no-show-signature
            --date=format-local:%Y.%m.%d.%H.%M.%S --format=%cd%n%h --abbrev=7
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc EQUAL 0 AND out MATCHES "^([0-9.]+)\n([0-9a-f]+)$")
    set(date "${CMAKE_MATCH_1}")
    string(SUBSTRING "${CMAKE_MATCH_2}" 0 7 revision)
  endif()
endif()

if(date STREQUAL "")
  set(revision "unknown")
  # Keep the first build's time: a new time at every build would recompile at every build.
  if(EXISTS ${OUTPUT})
    file(STRINGS ${OUTPUT} previous REGEX "VELKOR_BUILD_DATE \"[0-9.]+\" // build time")
    if(previous MATCHES "\"([0-9.]+)\"")
      set(date "${CMAKE_MATCH_1}")
    endif()
  endif()
  if(date STREQUAL "")
    string(TIMESTAMP date "%Y.%m.%d.%H.%M.%S" UTC)
  endif()
  set(date_note "build time")
else()
  set(date_note "commit time")
endif()

set(text "// Generated at build time; do not edit.
#pragma once
#define VELKOR_BUILD_DATE \"${date}\" // ${date_note}
#define VELKOR_SOURCE_REVISION \"${revision}\"
")

set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
