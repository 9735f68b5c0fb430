// The help-screen renderer on one control sequence of many parameters,
// ESC "[" followed by N times "1;" and "m", for N from 100,000 to 1.6
// million: the time per parameter stays flat. Each drawing runs in a child
// with the console started on /dev/null and an input that stays silent.
// Beside it, the parameter reader alone against the reading as first
// written (the tests' reference, which cuts each number off the text's
// front), with its time as a multiple of the reader's.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ansi/ansiparams.h"
#include "ansi/reference_params.h"
#include "ansi/xansi.h"
#include "console/xcrt.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string Parameters(std::int64_t n) {
    std::string s;
    s.reserve(static_cast<std::size_t>(2 * n));
    for (std::int64_t i = 0; i < n; ++i) s += "1;";
    return s;
}

// Seconds that AnsiDisplay takes on the file at path, timed in a child;
// negative when the child failed.
double DisplaySeconds(const std::string& path) {
    int input[2], report[2];
    if (::pipe(input) != 0 || ::pipe(report) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, 1);
        ::dup2(input[0], 0);
        ::close(report[0]);
        ConsoleStartup();
        const auto start = Clock::now();
        AnsiDisplay(ShortStr(path));
        const double s = Seconds(Clock::now() - start);
        BufFlush();
        ConsoleShutdown();
        (void)!::write(report[1], &s, sizeof s);
        ::_exit(0);
    }
    ::close(input[0]);
    ::close(report[1]);
    double s = -1;
    if (::read(report[0], &s, sizeof s) != static_cast<ssize_t>(sizeof s)) s = -1;
    ::close(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(input[1]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

void BM_HelpScreenParameters(benchmark::State& state) {
    char tmpl[] = "/tmp/velmar-bench-help-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    const std::string dir = tmpl, path = dir + "/help.ans";
    std::ofstream(path, std::ios::binary) << "\x1b[" << Parameters(state.range(0)) << "m";
    for (auto _ : state) {
        const double s = DisplaySeconds(path);
        if (s < 0) {
            state.SkipWithError("the drawing failed");
            break;
        }
        state.SetIterationTime(s);
    }
    unlink(path.c_str());
    rmdir(dir.c_str());
    state.counters["per_parameter"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}
BENCHMARK(BM_HelpScreenParameters)
    ->Arg(100000)
    ->Arg(400000)
    ->Arg(1600000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Each iteration reads the text to its end once with each; the iteration's
// time is the first reading's, so that the benchmark makes few of them.
void BM_ParametersAgainstReference(benchmark::State& state) {
    const std::string text = Parameters(state.range(0));
    double readerS = 0, referenceS = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // Collected a byte at a time, as the renderer collects them.
        std::string collected;
        for (char c : text) collected += c;
        AnsiParamReader params(collected);
        std::int64_t sum = 0;
        while (!params.AtEnd()) sum += params.Next();
        const double p = Seconds(Clock::now() - start);
        start = Clock::now();
        std::string cut = text;
        std::int64_t referenceSum = 0;
        while (!cut.empty()) referenceSum += reference::ReferenceParseNumber(cut);
        const double r = Seconds(Clock::now() - start);
        if (sum != referenceSum) {
            state.SkipWithError("the readings differ");
            break;
        }
        readerS += p;
        referenceS += r;
        state.SetIterationTime(r);
    }
    if (state.iterations() == 0 || readerS == 0 || referenceS == 0) return;
    const double n = static_cast<double>(state.iterations()), params = static_cast<double>(state.range(0));
    state.counters["reader_per_parameter_ns"] = readerS * 1e9 / n / params;
    state.counters["reference_per_parameter_ns"] = referenceS * 1e9 / n / params;
    state.counters["reference_per_reader"] = referenceS / readerS;
}
BENCHMARK(BM_ParametersAgainstReference)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
