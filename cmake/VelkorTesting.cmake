# Environment every test gets in a sanitizer build (VELKOR_SANITIZER_TEST_ENV):
# - address: leaks are reported (LeakSanitizer), except those inside Qt's own plugins and the
#   system libraries they load, listed in tests/lsan-qt.supp; our own leaks are fixed, not listed.
# - undefined: the first report ends the test with an error.
# - thread: Qt and GLib are not instrumented: their own threads' reports are suppressed, and
#   accesses inside them are ignored, since every hand-over through their mutexes (posted
#   events, connection lists) would otherwise show as a race. Races in our own code still show.
#   One variable for both options (a second TSAN_OPTIONS entry would replace the first).
set(VELKOR_SANITIZER_TEST_ENV)
if(VELKOR_SANITIZE MATCHES "address")
  list(APPEND VELKOR_SANITIZER_TEST_ENV
    "ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=0:check_initialization_order=1"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan-qt.supp:print_suppressions=0")
endif()
if(VELKOR_SANITIZE MATCHES "undefined")
  list(APPEND VELKOR_SANITIZER_TEST_ENV "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
endif()
if(VELKOR_SANITIZE MATCHES "thread")
  list(APPEND VELKOR_SANITIZER_TEST_ENV
    "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/tsan-qt.supp ignore_noninstrumented_modules=1")
endif()

# Tests a sanitizer build leaves out of its labels (so CI's sanitizer stage neither builds nor runs
# them; `ctest -R` still runs them there): whole-program paths of the unit editions under Xvfb,
# minutes of instrumented screen rendering and real waits whose pieces (set-up, links, upload,
# processing, export, cloud, update) the stage runs in their own tests, and the bedside outage
# run (five minutes of real waits over code the hospital tests already run instrumented), the
# editions' start test (six more instrumented programs to link for start-ups run here elsewhere)
# and the thirty starts of the raw-data program with units coming online (the unit lists' test
# drops rows while they are being built in its own run), and the bedside window's dialogs on the
# small screen (a minute and more of screen rendering whose C++ parts, the Wi-Fi list and the
# access codes, the hospital tests run instrumented), and the bedside's expert-mode window and
# program start (they load the web engine, which is not instrumented, into the process).
set(VELKOR_UNSANITIZED_TESTS e2e_tst_mirvopath e2e_tst_kevropath e2e_tst_daltpath e2e_tst_bedsideoutage unitscreens_tst_editionstarts
  e2e_tst_storedunitsstart bedside_tst_bedsidewindow bedside_tst_bedsidemonitoring e2e_tst_bedsideexpertstart)

# CTest slots. Most tests keep a core busy; some spend most of their run waiting in real time
# (a program's start-up and shut-down, a bed's or a unit's clock, retry delays), using a small
# share of a core. A busy test takes two slots and a waiting one takes one, and test.sh and
# scripts/sanitize.sh run 2 x cores + 1 slots: as many busy tests as cores, as now, with the
# waiting ones beside them instead of in place of them. Each waiting test is listed with about
# how long it runs (seconds, regular build): CTest starts the longest first on a fresh machine,
# where it has no earlier run times to go by. Listed: under 40% of a core over 10 s or more.
set(VELKOR_WAITING_TESTS
  e2e_tst_bedsideoutage=310 qml_tst_m60kevro_measurement=195 e2e_tst_bedsidepath=120 bed_tst_bedsensor=110
  e2e_tst_bedmonitor=75 qml_tst_m60kevro_lists=53 qml_tst_m60kevro_kits=34 qml_tst_m59shared_devicelists=30
  app_tst_restarts=70 kitcases_tst_kevrotest=65 links_tst_unitlinks=70 hospital_tst_hospitalcontroller=30
  update_tst_firmwareupdater=27 e2e_tst_builtinunittestrun=26 qml_xvfb_tst_brixoplotter_day=23
  hospital_tst_bedsidesettings=22 e2e_tst_builtintestrun=19 update_tst_hostsoftwareupdater=17
  bed_tst_bedsensorcomm=17 app_tst_startup=16 update_tst_bootloaderlink=16 qml_tst_shelldialogs=16
  live_tst_livecontroller=30 qml_tst_mainwindowframe=15 engine_tst_messageengine=15
  upload_tst_uploadstoppage=17 upload_tst_uploadtable=20 unitcases_tst_recordingcases=14 wifi_tst_wifibridges=13 upload_tst_uploadbookkeeping=13
  setup_tst_setupcontroller=13 update_tst_firmwareupdatepath=140 unitscreens_tst_mirvosilentunit=35 unitscreens_tst_silentunitscreens=60 cloud_tst_cloudsync=60 setup_tst_activityunits=25)

# velkor_test_slots(<test>): the test's CTest slots (and, when waiting, its expected run time).
function(velkor_test_slots test)
  foreach(entry ${VELKOR_WAITING_TESTS})
    string(REPLACE "=" ";" pair ${entry})
    list(GET pair 0 name)
    if(name STREQUAL test)
      list(GET pair 1 seconds)
      set_tests_properties(${test} PROPERTIES PROCESSORS 1 COST ${seconds})
      return()
    endif()
  endforeach()
  set_tests_properties(${test} PROPERTIES PROCESSORS 2)
endfunction()

# velkor_add_test(<source> [LABELS l...] [GUI] [XVFB] [SCREEN WxHxD] [LIBS libs...] [SOURCES extra...] [TIMEOUT s] [ENV k=v...])
# One executable per test file, linked with the shared core library and the test support.
# The default label is the name of the folder that holds the test.
function(velkor_add_test source)
  cmake_parse_arguments(T "GUI;XVFB" "TIMEOUT;SCREEN" "LABELS;LIBS;SOURCES;ENV" ${ARGN})
  if(NOT T_SCREEN)
    set(T_SCREEN 1280x1024x24)
  endif()
  get_filename_component(name ${source} NAME_WE)
  get_filename_component(dir ${source} DIRECTORY)
  get_filename_component(area ${dir} NAME)
  set(target ${area}_${name})
  if(T_SOURCES)
    add_executable(${target} ${source} ${T_SOURCES})
  else()
    # A test of one file needs only that file's own moc ("tst_x.moc", included at its end): one
    # moc call instead of an automoc step and an extra compiled file per test, which together
    # took more of a two-core CI build than compiling the core library.
    set(moc ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc/${name}.moc)
    qt5_generate_moc(${source} ${moc} TARGET ${target})
    add_executable(${target} ${source} ${moc})
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc)
  endif()
  target_link_libraries(${target} PRIVATE velkor_testsupport ${VELKOR_TEST_CORE} Qt5::Test ${T_LIBS})
  velkor_link_edition(${target})
  target_precompile_headers(${target} REUSE_FROM velkor_testsupport)
  set(labels ${area} ${T_LABELS})
  if(VELKOR_SANITIZE AND target IN_LIST VELKOR_UNSANITIZED_TESTS)
    set(labels unsanitized)
  endif()
  if(T_XVFB)
    add_test(NAME ${target} COMMAND xvfb-run -a -s "-screen 0 ${T_SCREEN}" $<TARGET_FILE:${target}>)
  else()
    add_test(NAME ${target} COMMAND ${target})
  endif()
  set(env "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;VELKOR_SOURCE_DIR=${CMAKE_SOURCE_DIR};VELKOR_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(T_XVFB)
    # No session bus: Qt's X11 accessibility bridge asks the session bus at the first window, and
    # without one libdbus may start (and wait for) a bus of its own for the display, which hung a
    # sanitizer build. An address that cannot be reached fails at once.
    set(env "QT_QUICK_BACKEND=software;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/velkor-test-bus;VELKOR_SOURCE_DIR=${CMAKE_SOURCE_DIR};VELKOR_BINARY_DIR=${CMAKE_BINARY_DIR}")
  endif()
  list(APPEND env ${T_ENV} ${VELKOR_SANITIZER_TEST_ENV})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(VELKOR_SANITIZE)
    # Instrumented code runs two to four times slower, and the stage runs many tests at once:
    # the limit only catches a hang, so a slow machine must not reach it.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 2")
  endif()
  set_tests_properties(${target} PROPERTIES LABELS "${labels}" ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
  velkor_test_slots(${target})
endfunction()
