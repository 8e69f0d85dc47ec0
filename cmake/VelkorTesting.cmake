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

# velkor_add_test(<source> [LABELS l...] [GUI] [XVFB] [LIBS libs...] [SOURCES extra...] [TIMEOUT s] [ENV k=v...])
# One executable per test file, linked with velkor_core and the shared test support.
# The default label is the name of the folder that holds the test.
function(velkor_add_test source)
  cmake_parse_arguments(T "GUI;XVFB" "TIMEOUT" "LABELS;LIBS;SOURCES;ENV" ${ARGN})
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
  target_link_libraries(${target} PRIVATE velkor_testsupport velkor_core Qt5::Test ${T_LIBS})
  velkor_link_edition(${target})
  target_precompile_headers(${target} REUSE_FROM velkor_testsupport)
  set(labels ${area} ${T_LABELS})
  if(T_XVFB)
    add_test(NAME ${target} COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${target}>)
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
  set_tests_properties(${target} PROPERTIES LABELS "${labels}" ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
endfunction()
