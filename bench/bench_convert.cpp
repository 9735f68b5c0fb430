// Conversion of a generated 5000-line document through a 16-tag table,
// against sed applying the same 16 replacements to the same document.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/convert.h"
#include "app/pipecodes.h"
#include "app/settings.h"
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

void BM_MakeFile(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        std::vector<std::uint16_t> tabs{0};
        std::vector<TLink> links{TLink{}};
        MakeFile(f.document, tabs, links);
        benchmark::DoNotOptimize(tabs.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
    state.counters["document_bytes"] = static_cast<double>(f.bytes);
}
BENCHMARK(BM_MakeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sed(benchmark::State& state) {
    Fixture& f = Shared();
    std::string out = StartDir + "sed.out";
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string script = f.sedScript, doc = f.document;
        char* argv[] = {const_cast<char*>("sed"), const_cast<char*>("-f"), script.data(), doc.data(), nullptr};
        char lcAll[] = "LC_ALL=C";
        char* env[] = {lcAll, nullptr};
        pid_t pid;
        if (posix_spawnp(&pid, "sed", &actions, nullptr, argv, env) != 0) {
            state.SkipWithError("sed cannot be started");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("sed failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}
BENCHMARK(BM_Sed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
