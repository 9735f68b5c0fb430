// Loading generated tag tables of 1,000 to 100,000 sections, seven keys
// each: the time per section stays flat. Beside it, on the smaller tables,
// the same loader over the lookups as first written (the tests' reference,
// which scans the sections from the first on every lookup), with its time
// as a multiple of the loader's.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/reference_ini.h"
#include "app/tags.h"
#include "app/textfile.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A table of distinct tags, every key given, as a long hand-written one
// would be.
std::string TagTable(std::int64_t sections) {
    std::string file = "; generated\n";
    for (std::int64_t i = 0; i < sections; ++i) {
        const std::string n = std::to_string(i);
        file += "[Tag" + n + "]\nstart=<" + n + "\nend=" + n + ">\nrstart=|15\nrend=|07\nalign=center\ntab=" +
                std::to_string(i % 2) + "\nascii=0\n\n";
    }
    return file;
}

// The table written to a scratch file, removed when the benchmark ends.
class TableFile {
public:
    explicit TableFile(std::int64_t sections) {
        char tmpl[] = "/tmp/velmar-bench-tags-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir_ = tmpl;
        path_ = dir_ + "/velmar_tags.ini";
        std::ofstream(path_, std::ios::binary) << TagTable(sections);
    }
    ~TableFile() {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    const std::string& Path() const { return path_; }

private:
    std::string dir_, path_;
};

void PerSection(benchmark::State& state) {
    state.counters["per_section"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

void BM_LoadTags(benchmark::State& state) {
    TableFile table(state.range(0));
    for (auto _ : state) {
        LoadTags(table.Path());
        benchmark::DoNotOptimize(Tags.data());
    }
    if (Tags.size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("wrong number of tags");
    PerSection(state);
}
// Half a second of loads at each size, even in a short run: the first load
// of a large table pays the page faults of memory the process never had,
// which a single load would make the whole figure.
BENCHMARK(BM_LoadTags)->Arg(1000)->Arg(10000)->Arg(100000)->MinTime(0.5)->Unit(benchmark::kMillisecond);

// Each iteration loads the table once with each loader (the file read
// whole for both); the iteration's time is the first loader's, so that the
// benchmark makes few of them.
void BM_LoadTagsAgainstReference(benchmark::State& state) {
    TableFile table(state.range(0));
    std::vector<std::string> sections;
    std::vector<TTag> tags;
    double loaderS = 0, referenceS = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        LoadTags(table.Path());
        const double l = Seconds(Clock::now() - start);
        start = Clock::now();
        std::string bytes;
        ReadTextFile(table.Path(), bytes);
        reference::ReferenceLoadTags(bytes, sections, tags);
        const double r = Seconds(Clock::now() - start);
        if (sections != Sections || tags.size() != Tags.size() || tags.back().Start != Tags.back().Start) {
            state.SkipWithError("the loaders differ");
            break;
        }
        loaderS += l;
        referenceS += r;
        state.SetIterationTime(r);
    }
    if (state.iterations() == 0 || loaderS == 0 || referenceS == 0) return;
    const double n = static_cast<double>(state.iterations()), sectionsN = static_cast<double>(state.range(0));
    state.counters["loader_per_section_us"] = loaderS * 1e6 / n / sectionsN;
    state.counters["reference_per_section_us"] = referenceS * 1e6 / n / sectionsN;
    state.counters["reference_per_loader"] = referenceS / loaderS;
}
BENCHMARK(BM_LoadTagsAgainstReference)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
