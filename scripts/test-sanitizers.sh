#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The tests once more under sanitizers, and the fuzz targets: the whole suite built with
# AddressSanitizer + UndefinedBehaviorSanitizer (gcc), the threading tests with ThreadSanitizer,
# and each libFuzzer target (clang) for a bounded time on the corpus in fuzz/corpus. Any report
# fails the run: a sanitizer ends the program it found the fault in, and its report files are
# checked at the end besides, since a test may expect the program it runs to fail.
# Run by scripts/test-all.sh after the ordinary tests; the test servers must be up.
set -euo pipefail
cd "$(dirname "$0")/.."

asan=${QS_ASAN_BUILD_DIR:-build-asan}
tsan=${QS_TSAN_BUILD_DIR:-build-tsan}
fuzz=${QS_FUZZ_BUILD_DIR:-build-fuzz}
fuzz_seconds=${QS_FUZZ_SECONDS:-25}
# Which steps to run: any of asan tsan fuzz.
steps=${QS_SANITIZER_STEPS:-asan tsan fuzz}

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
# Each step's wall time, and the processor time its programs used (on a shared machine the
# latter tells what a dedicated one would need).
step_start=$SECONDS
# Sets cpu to the children's user and system time, as bash's `times` prints it on its second
# line. `times` runs in this shell: in a pipe or $(...) it would count a fresh subshell's.
cpu_seconds() {
  times >"$reports/.times"
  cpu=$(tail -n 1 "$reports/.times" | awk '{ s = 0; for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] } printf "%d", s }')
}
cpu_seconds
step_cpu=$cpu
took() {
  cpu_seconds
  echo "== $1 took $((SECONDS - step_start)) s, $((cpu - step_cpu)) s of processor time"
  step_start=$SECONDS
  step_cpu=$cpu
}

# A step whose tests fail still shows the sanitizers' reports before the script stops: a report
# is what tells why a test program ended with the sanitizers' exit status.
failed=0

# Checks that no sanitizer wrote a report; prints those that did.
no_reports() {
  local found=0 f
  for f in "$reports"/*; do
    [ -e "$f" ] || continue
    found=1
    echo "== sanitizer report: $f"
    cat "$f"
  done
  return $found
}

# The threading tests: the database thread, the waits and their cancel, the signals, a script's
# statements in turn, the window's export that writes while the rest is read, and whole exports
# whose rows are read ahead on a helper thread.
threading='^(db\.DbThreadTest|widgets\.ProgressWaitTest|app\.(LongWorkTest|ScriptWindowTest|StreamedExportTest)|cli\.(CancelBySignal|CancelRunningStatement|SignalWhileBlocked|BrokenConnection|SameCellsAsTheApp|PostgresReadsAsTheApp))$'

if [[ " $steps " == *" asan "* ]]; then
  cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQS_SANITIZE=address,undefined
  cmake --build "$asan" -j2
  took "ASan+UBSan build"
  # Leak checking stays off: the client libraries and Qt's plugins keep what they allocated
  # until the process ends, by design. The package test packs the ordinary build only.
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:exitcode=86:log_path=$reports/asan:suppressions=$PWD/scripts/asan.supp" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=86:log_path=$reports/ubsan" \
    ctest --test-dir "$asan" --output-on-failure -j2 --timeout 1800 -E '^cli\.Package$' || failed=1
  no_reports || failed=1
  [ "$failed" = 0 ]
  took "ASan+UBSan tests"
fi

if [[ " $steps " == *" tsan "* ]]; then
  cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQS_SANITIZE=thread
  cmake --build "$tsan" -j2 --target db_tests widgets_tests app_tests cli_tests querysheet-export
  took "TSan build"
  # die_after_fork=0: the programs these tests start fork while their threads run (a child that
  # starts threads before exec, as libdbus's autolaunch does), which TSan otherwise ends at once.
  TSAN_OPTIONS="halt_on_error=1:exitcode=86:die_after_fork=0:second_deadlock_stack=1:log_path=$reports/tsan:suppressions=$PWD/scripts/tsan.supp" \
    ctest --test-dir "$tsan" --output-on-failure -j2 --timeout 1800 -R "$threading" || failed=1
  no_reports || failed=1
  [ "$failed" = 0 ]
  took "TSan tests"
fi

if [[ " $steps " == *" fuzz "* ]]; then
  cmake -S fuzz -B "$fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++
  cmake --build "$fuzz" -j2
  took "fuzz build"
  for target in definitions xml_text cell_value date_writer param_scanner sheet_names script_split; do
    # New inputs go to a scratch folder; the corpus in the repository is only read.
    scratch=$(mktemp -d)
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
      "$fuzz/fuzz_$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "$scratch" "fuzz/corpus/$target"
    rm -rf "$scratch"
  done
  took "fuzzing"
fi
