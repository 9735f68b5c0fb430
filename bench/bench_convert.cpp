// Conversion of a generated 5000-line document through a 16-tag table,
// against sed applying the same 16 replacements to the same document, side
// by side in one benchmark that reports the ratio. Then the tab stops on one
// line of "|X|TB" from 50 KiB to 1 MiB: the pass alone, a whole conversion
// of that line, and the pass beside the rule as first written (the
// reference conversion's loop, quadratic) on the smaller lines.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/convert.h"
#include "app/pipecodes.h"
#include "app/reference_convert.h"
#include "app/settings.h"
#include "app/tabstops.h"
#include "app/tags.h"
#include "bench/bench_document.h"

extern char** environ;

namespace {

using benchdoc::GenerateDocument;
using benchdoc::kTags;
using benchdoc::TagDef;

// A sed expression matching Text literally.
std::string SedPattern(const std::string& text) {
    std::string r;
    for (char c : text) {
        if (std::string_view(".[]*^$\\/").find(c) != std::string_view::npos) r += '\\';
        r += c;
    }
    return r;
}

std::string SedReplacement(const std::string& text) {
    std::string r;
    for (char c : text) {
        if (c == '\\' || c == '/' || c == '&') r += '\\';
        if (c == '\n') r += '\\';
        r += c;
    }
    return r;
}

struct Fixture {
    Fixture() {
        char tmpl[] = "/tmp/velmar-bench-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        StartDir = std::string(tmpl) + "/";
        document = StartDir + "doc.txt";
        std::string doc = GenerateDocument();
        std::ofstream(document, std::ios::binary) << doc;
        bytes = doc.size();

        std::string script;
        Tags.clear();
        for (const TagDef& d : kTags) {
            const TTag t = benchdoc::MakeTag(d);
            Tags.push_back(t);
            if (!t.Ends.empty() && !t.Rep_End.empty())
                script += "s/" + SedPattern(PipeCodes(t.Ends)) + "/" + SedReplacement(PipeCodes(t.Rep_End)) + "/gI\n";
            if (!t.Start.empty() && !t.Rep_Start.empty())
                script += "s/" + SedPattern(PipeCodes(t.Start)) + "/" + SedReplacement(PipeCodes(t.Rep_Start)) + "/gI\n";
        }
        sedScript = StartDir + "tags.sed";
        std::ofstream(sedScript, std::ios::binary) << script;
    }
    ~Fixture() {
        for (const char* f : {"doc.txt", "doc.txt.ans", "tags.sed", "sed.out"}) unlink((StartDir + f).c_str());
        rmdir(StartDir.c_str());
    }
    std::string document, sedScript;
    std::size_t bytes = 0;
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

// One conversion as a pager level makes it: the converted document is
// erased again afterwards, as the pager does when the user leaves it.
// Overwriting it instead would time the file system's flush of a truncated
// file, which the program never asks for.
void ConvertOnce(const Fixture& f) {
    std::vector<std::uint16_t> tabs{0};
    std::vector<TLink> links{TLink{}};
    MakeFile(f.document, tabs, links);
    benchmark::DoNotOptimize(tabs.data());
    unlink((f.document + ".ans").c_str());
}

// sed doing the same replacements into a file that is erased afterwards;
// false when sed cannot be run.
bool SedOnce(const Fixture& f) {
    const std::string out = StartDir + "sed.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string script = f.sedScript, doc = f.document;
    char* argv[] = {const_cast<char*>("sed"), const_cast<char*>("-f"), script.data(), doc.data(), nullptr};
    char lcAll[] = "LC_ALL=C";
    char* env[] = {lcAll, nullptr};
    pid_t pid;
    const bool started = posix_spawnp(&pid, "sed", &actions, nullptr, argv, env) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    unlink(out.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_MakeFile(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) ConvertOnce(f);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
    state.counters["document_bytes"] = static_cast<double>(f.bytes);
}
BENCHMARK(BM_MakeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration converts once and runs sed once, so that both see the same
// machine; the iteration's time is the conversion's. Reports both speeds and
// the conversion's time as a share of sed's.
void BM_MakeFileAgainstSed(benchmark::State& state) {
    Fixture& f = Shared();
    double convertS = 0, sedS = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        ConvertOnce(f);
        const double c = Seconds(Clock::now() - start);
        start = Clock::now();
        if (!SedOnce(f)) {
            state.SkipWithError("sed cannot be run");
            break;
        }
        sedS += Seconds(Clock::now() - start);
        convertS += c;
        state.SetIterationTime(c);
    }
    if (state.iterations() == 0 || convertS == 0 || sedS == 0) return;
    const double n = static_cast<double>(state.iterations()), mb = static_cast<double>(f.bytes) / 1e6;
    state.counters["makefile_ms"] = convertS * 1e3 / n;
    state.counters["sed_ms"] = sedS * 1e3 / n;
    state.counters["makefile_MBps"] = mb * n / convertS;
    state.counters["sed_MBps"] = mb * n / sedS;
    state.counters["makefile_per_sed"] = convertS / sedS;
}
BENCHMARK(BM_MakeFileAgainstSed)->Unit(benchmark::kMillisecond)->UseManualTime();

// One line of "|X|TB" of about the argument's KiB: every fifth byte ends a
// tab stop, all of them beyond the search window but the first few.
std::string TabStopLine(std::int64_t kib) {
    std::string line;
    for (std::int64_t n = kib * 1024 / 5; n > 0; --n) line += "|X|TB";
    return line;
}

void TabStopSizes(benchmark::internal::Benchmark* b) {
    for (std::int64_t kib : {50, 100, 200, 500, 1024}) b->Arg(kib);
}

// The pass alone; each iteration copies the line first (a small part of
// the time), as the pass rewrites it. The time per byte stays flat.
void BM_TabStops(benchmark::State& state) {
    const std::string line = TabStopLine(state.range(0));
    std::string work;
    for (auto _ : state) {
        work.assign(line);
        benchmark::DoNotOptimize(tabstops::Expand(work));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
    state.counters["line_bytes"] = static_cast<double>(line.size());
}
BENCHMARK(BM_TabStops)->Apply(TabStopSizes)->Unit(benchmark::kMicrosecond);

// A whole conversion of a document of that one line through the 16-tag
// table, as a pager level makes it.
void BM_MakeFileTabStops(benchmark::State& state) {
    Shared();  // the table, and the directory to work in
    const std::string document = StartDir + "tabs.txt";
    const std::string line = TabStopLine(state.range(0));
    std::ofstream(document, std::ios::binary) << line << "\n";
    for (auto _ : state) {
        std::vector<std::uint16_t> tabIndex{0};
        std::vector<TLink> links{TLink{}};
        MakeFile(document, tabIndex, links);
        benchmark::DoNotOptimize(tabIndex.data());
        unlink((document + ".ans").c_str());
    }
    unlink(document.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
    state.counters["line_bytes"] = static_cast<double>(line.size());
}
BENCHMARK(BM_MakeFileTabStops)->Apply(TabStopSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration runs the rule as first written once and the pass once on
// the same line; the iteration's time is the old rule's, so that the
// benchmark makes few of them. Reports both speeds and the old rule's time
// as a multiple of the pass's.
void BM_TabStopsAgainstReference(benchmark::State& state) {
    const std::string line = TabStopLine(state.range(0));
    std::string work, plain;
    double passS = 0, referenceS = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        work.assign(line);
        tabstops::Expand(work);
        const double p = Seconds(Clock::now() - start);
        start = Clock::now();
        plain.assign(line);
        reference::ReferenceExpandTabStops(plain);
        const double r = Seconds(Clock::now() - start);
        if (work != plain) {
            state.SkipWithError("the pass and the rule differ");
            break;
        }
        passS += p;
        referenceS += r;
        state.SetIterationTime(r);
    }
    if (state.iterations() == 0 || passS == 0 || referenceS == 0) return;
    const double n = static_cast<double>(state.iterations()), mb = static_cast<double>(line.size()) / 1e6;
    state.counters["pass_us"] = passS * 1e6 / n;
    state.counters["reference_ms"] = referenceS * 1e3 / n;
    state.counters["pass_MBps"] = mb * n / passS;
    state.counters["reference_MBps"] = mb * n / referenceS;
    state.counters["reference_per_pass"] = referenceS / passS;
}
BENCHMARK(BM_TabStopsAgainstReference)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
