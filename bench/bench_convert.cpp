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

extern char** environ;

namespace {

struct TagDef {
    const char* title;
    const char* start;
    const char* ends;
    const char* repStart;
    const char* repEnd;
    const char* align;
    bool tab;
    std::uint8_t ascii;
};

// Sixteen tags: eight pairs of markers, special tags and line-level tags.
const TagDef kTags[] = {
    {"TITLE", "<t>", "</t>", "|15|17", "|07|16", "center", true, 0},
    {"H2", "<h2>", "</h2>", "|14", "|07", "", true, 0},
    {"BOLD", "<b>", "</b>", "|15", "|07", "", false, 0},
    {"ITALIC", "<i>", "</i>", "|11", "|07", "", false, 0},
    {"UNDER", "<u>", "</u>", "|13", "|07", "", false, 0},
    {"RED", "<red>", "</red>", "|12", "|07", "", false, 0},
    {"GREEN", "<green>", "</green>", "|10", "|07", "", false, 0},
    {"CODE", "<code>", "", "|02", "", "", false, 1},
    {"ENDCODE", "", "</code>", "", "|07", "", false, 2},
    {"KEY", "<key>", "</key>", "|00|23", "|07|16", "", false, 3},
    {"RIGHT", "<right>", "", "|SP", "", "right", false, 0},
    {"RULE", "<hr>", "", "|08----------------------------------------|07", "", "", false, 0},
    {"QUOTE", "<q>", "</q>", "|03", "|07", "", false, 0},
    {"NOTE", "<note>", "</note>", "|06", "|07", "", false, 0},
    {"FOOTNOTE", "((", "))", "|08", "|07", "", false, 0},
    {"LINK", "[[", "]]", "|11", "|07", "", false, 0},
};

std::string GenerateDocument() {
    const char* words[] = {"alpha", "brook", "cinder", "delta", "ember", "fjord", "garnet", "harbour",
                           "island", "juniper", "kestrel", "lantern", "meadow", "nickel", "orchard"};
    std::string doc;
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    bool inCode = false;
    for (int n = 1; n <= 5000; ++n) {
        std::string line;
        if (n % 100 == 1) {
            line = "<t>Chapter " + std::to_string(n / 100 + 1) + "</t>";
        } else if (n % 25 == 0) {
            line = "<h2>Section " + std::to_string(n) + "</h2>";
        } else if (n % 40 == 10) {
            line = inCode ? "</code>" : "<code>";
            inCode = !inCode;
        } else if (inCode) {
            line = "    for (int i = 0; i < <b>count</b>; ++i) total += values[i]; |TB// sum";
        } else {
            while (line.size() < 88) {
                std::string w = words[next() % 15];
                switch (next() % 12) {
                case 0: w = "<b>" + w + "</b>"; break;
                case 1: w = "<i>" + w + "</i>"; break;
                case 2: w = "<red>" + w + "</red>"; break;
                case 3: w = "<key>" + w + "</key>"; break;
                default: break;
                }
                line += w + " ";
            }
            if (n % 17 == 0) line += "((A footnote about " + std::string(words[n % 15]) + "))";
            if (n % 23 == 0) line += " [[docs:page" + std::to_string(n) + ".txt|see page " + std::to_string(n) + "]]";
            if (n % 31 == 0) line = "Name|TBValue|TB" + line;
        }
        doc += line + "\n";
    }
    return doc;
}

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
            TTag t;
            t.Title = d.title;
            t.Start = d.start;
            t.Ends = d.ends;
            t.Rep_Start = d.repStart;
            t.Rep_End = d.repEnd;
            t.Align = d.align;
            t.Tab = d.tab;
            t.Ascii = d.ascii;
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
