#!/usr/bin/env bash
# Builds the tests with sanitizers, each into a build folder of its own, and runs them:
#   asan  AddressSanitizer + UndefinedBehaviorSanitizer, the whole suite        (build-asan)
#   tsan  ThreadSanitizer, the thread, stage and window tests, each repeated 20 times, and quillet-job's tests,
#         each run 3 times (build-tsan)
# Usage: scripts/sanitize.sh [asan|tsan|all]   (default all; QUILLET_TSAN_REPEAT changes the 20,
#        QUILLET_TSAN_JOB_REPEAT the 3, QUILLET_SANITIZE_JOBS the number of builds and tests at once, all cores by default)
# Fails on any report. A crash shows the sanitizer's stack, not the test library's debugger dump (which forks
# a many-threaded test, where the thread sanitizer gives up). The system's Qt is not instrumented: the code annotates
# what it hands over through Qt (src/platform/ThreadAnnotations.h), reports that tests/fixtures/QtOwnRaces.cpp calls
# Qt's own are left out (it is built into the tests of build-tsan and into quillet-job there) and written to
# build-tsan/left-out.log, named at the end with their count; scripts/sanitizers/ holds the few suppressions by name.
# The thread sanitizer's reports, also those of the quillet-job processes that tests start, go to
# build-tsan/reports/ and are printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
mode=${1:-all}
repeat=${QUILLET_TSAN_REPEAT:-20}
jobs=${QUILLET_SANITIZE_JOBS:-$(nproc)}
job_repeat=${QUILLET_TSAN_JOB_REPEAT:-3}
# Sanitized tests run several times slower than the 300 s a test is given in the ordinary build, more so on a
# busy machine.
timeout=${QUILLET_SANITIZE_TIMEOUT:-1800}

case "$mode" in
asan | tsan | all) ;;
*)
    echo "usage: $0 [asan|tsan|all]" >&2
    exit 2
    ;;
esac

# The compilers bring the sanitizer runtimes; the rest is what ./test needs. Its build too runs $jobs at once.
QUILLET_BUILD_JOBS=$jobs ./scripts/setup.sh >/dev/null

# -O1 keeps the stacks readable. GCC's maybe-uninitialized analysis misreads the sanitizers' instrumentation;
# the ordinary build keeps that warning as an error.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
configure() { # folder, flags
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_WERROR=ON "${launcher[@]}" \
        -DCMAKE_CXX_FLAGS="$2 -fno-omit-frame-pointer -Wno-maybe-uninitialized" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
        -DCMAKE_EXE_LINKER_FLAGS="$2" -DQUILLET_TEST_TIMEOUT="$timeout" >/dev/null
}

# Prints every sanitizer report summary of a log; true when there is none.
no_reports() {
    if grep -E "^SUMMARY: [A-Za-z]+Sanitizer|runtime error:" "$1"; then
        return 1
    fi
}

status=0

if [ "$mode" = asan ] || [ "$mode" = all ]; then
    flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
    configure build-asan "$flags"
    cmake --build build-asan -j"$jobs"
    log=$root/build-asan/sanitize.log
    echo "AddressSanitizer + UBSan, whole suite (log: $log)"
    (cd build-asan && QT_QPA_PLATFORM=offscreen QTEST_DISABLE_STACK_DUMP=1 QTEST_FUNCTION_TIMEOUT=$((timeout * 1000)) \
        ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1" \
        LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0" \
        UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        ctest --output-on-failure -j"$jobs" --timeout "$timeout") >"$log" 2>&1 || status=1
    tail -n 3 "$log"
    no_reports "$log" || status=1
fi

if [ "$mode" = tsan ] || [ "$mode" = all ]; then
    configure build-tsan "-fsanitize=thread"
    # The stage threads and their register, the stages, the windows that run jobs and checks on workers, and the
    # rule that leaves Qt's own races out.
    selection='^(job_tst_threads|stages_|jobwindow_tst_(jobrun|duplicatepane|duplicatejob|progress)$|update_|fixtures_)'
    # The headless runner: its signal, location and accounting paths, in its own processes.
    job_selection='^quillet_job_'
    tests=$(cd build-tsan && ctest -N -R "$selection" | sed -n 's/^ *Test *#[0-9]*: //p')
    # The runner's tests are named apart from their executables.
    job_targets=$(ninja -C build-tsan -t targets all | sed -n 's/^\(tools_quillet_job_tst_[a-z_]*\): .*/\1/p')
    # shellcheck disable=SC2086
    cmake --build build-tsan -j"$jobs" --target $tests quillet-job $job_targets
    log=$root/build-tsan/sanitize.log
    reports=$root/build-tsan/reports
    left_out=$root/build-tsan/left-out.log
    rm -rf "$reports" "$left_out"
    mkdir -p "$reports"
    echo "ThreadSanitizer, thread, stage and window tests $repeat times each, quillet-job's $job_repeat times (log: $log)"
    run_tsan() { # selection, repeat
        (cd build-tsan && QT_QPA_PLATFORM=offscreen QTEST_DISABLE_STACK_DUMP=1 \
            QTEST_FUNCTION_TIMEOUT=$((timeout * 1000)) QUILLET_TSAN_LEFT_OUT="$left_out" \
            TSAN_OPTIONS="suppressions=$root/scripts/sanitizers/tsan.supp:second_deadlock_stack=1:halt_on_error=1:log_path=$reports/report" \
            ctest --output-on-failure -j"$jobs" --timeout "$timeout" -R "$1" --repeat until-fail:"$2") \
            >>"$log" 2>&1 || status=1
    }
    : >"$log"
    run_tsan "$selection" "$repeat"
    run_tsan "$job_selection" "$job_repeat"
    grep -E "tests passed|tests failed" "$log" || true
    no_reports "$log" || status=1
    if [ -n "$(ls -A "$reports")" ]; then
        cat "$reports"/* | tee -a "$log" | grep -E "^SUMMARY: " || true
        echo "ThreadSanitizer reports: $(ls "$reports" | wc -l) processes, in $reports" >&2
        status=1
    fi
    if [ -s "$left_out" ]; then
        echo "Left out as Qt's own: $(grep -c "^Left out as Qt's own" "$left_out") reports, in $left_out"
    else
        echo "Left out as Qt's own: none"
    fi
fi

if [ $status -eq 0 ]; then
    echo "No sanitizer reports."
else
    echo "Sanitizer reports or failing tests: see the logs above." >&2
fi
exit $status
