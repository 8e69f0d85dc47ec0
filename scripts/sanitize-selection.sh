# The sanitizer stage's tests (sourced by scripts/sanitize.sh and scripts/stress-tests.sh):
# LABELS and EXCLUDE as CTest's -L and -E take them. $1, when given, replaces the label set.
# Whole label names ("bed" is the bed sensor's label, not a prefix of others).
LABELS="^(${1:-datalayer|storage|tracks|bed|hospital|fuzz|e2e|engine|wifi|upload|processing|cloud|setup|links|update|live})\$"
# The bedside outage run (over five minutes of real waits, with nothing instrumented that the
# hospital tests do not already run here) and the start of every edition's program (six more
# instrumented programs to link, for start-ups the unit edition's end-to-end tests already run
# here) stay in the regular stage only. So do the bedside's expert-mode window test and program start,
# which load the web engine (Chromium, not instrumented) into the instrumented process; the
# controller paths the window drives run instrumented in the hospital tests. The firmware update
# through the football window (an update that waits out a unit frozen by SIGSTOP, with minutes of
# real waits and the window's layout timed by the instrumented process) stays in the regular
# stage too; the updater's and the bootloader link's paths run instrumented in their own tests.
EXCLUDE='^(e2e_tst_bedsideoutage|unitscreens_tst_editionstarts|bedside_tst_bedsidemonitoring|bedside_tst_bedsidewindow|e2e_tst_bedsideexpertstart|update_tst_firmwareupdatepath)$'
