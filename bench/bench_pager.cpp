// The real program under an 80x25 pseudo-terminal, on the generated
// 5000-line document:
//   - start to the first complete page, against `less -R +G` showing the
//     same converted text to its last page, in the same run;
//   - the program's CPU time for one Down key (a redraw of 24 rows and the
//     status line);
//   - the page image's interpretation of the converted document, in
//     process;
//   - the number of write calls the program makes for that redraw and up to
//     its first page, as the kernel counts them (/proc/<pid>/io, syscw);
//   - its peak resident memory with one level open and with three nested
//     levels, and its resident memory at the first page of the bundled guide.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ansi/xwikiviewer.h"
#include "app/convert.h"
#include "app/settings.h"
#include "app/tags.h"
#include "bench/bench_document.h"

#ifndef VELMAR_BINARY
#error "VELMAR_BINARY must name the built program"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The status-line hint: written after the page rows, so its arrival means
// the page is complete.
constexpr std::string_view kPageDrawn = "CTRL-Z:Help";
constexpr std::string_view kLessAtEnd = "(END)";
constexpr std::string_view kDown = "\x1b[B";
constexpr std::string_view kHome = "\x1b[H";
constexpr int kPageRows = 24;
constexpr int kImageLines = 5000;  // the page image's capacity
// Generous: a hung child must fail the benchmark, not stall it forever.
constexpr auto kTimeout = std::chrono::seconds(20);

std::string ReadWhole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteWhole(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// One program on the master side of a fresh 80x25 pseudo-terminal, with
// everything it writes collected in Out.
class PtyChild {
public:
    PtyChild(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
        std::vector<std::string> env = {"TERM=xterm", "LC_ALL=C", "HOME=" + dir, "LESSHISTFILE=-",
                                        std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
        // Everything the child needs is built before the fork: it only
        // changes directory and execs.
        std::vector<char*> argv, envp;
        std::vector<std::string> a = args;
        a.insert(a.begin(), program);
        for (std::string& s : a) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (std::string& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        const bool search = program.find('/') == std::string::npos;

        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            if (search)
                execvpe(argv[0], argv.data(), envp.data());
            else
                execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }

    ~PtyChild() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    std::size_t Size() const { return out_.size(); }

    void Send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = write(master_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Reads until Marker appears at or after output offset From; false on a
    // time-out or when the child closed the terminal first.
    bool WaitFor(std::string_view marker, std::size_t from) {
        const auto deadline = Clock::now() + kTimeout;
        for (;;) {
            if (out_.size() >= from && out_.find(marker, from) != std::string::npos) return true;
            if (closed_ || Clock::now() > deadline) return false;
            Pump(100);
        }
    }

    // Waits until the child sleeps (back in its wait for a key) with all of
    // its output read.
    bool WaitIdle() {
        const auto deadline = Clock::now() + kTimeout;
        while (Clock::now() < deadline) {
            Pump(0);
            if (State() == 'S') {
                // Output written just before it fell asleep is read too.
                Pump(0);
                return true;
            }
        }
        return false;
    }

    // Sends Key, reads to the end and reaps the child; its resource use in Usage.
    bool Finish(std::string_view key, rusage& usage) {
        Send(key);
        const auto deadline = Clock::now() + kTimeout;
        while (!closed_ && Clock::now() < deadline) Pump(100);
        if (!closed_) kill(pid_, SIGKILL);
        int status = 0;
        pid_t r;
        while ((r = wait4(pid_, &status, 0, &usage)) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return r > 0 && closed_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // User plus system CPU time of the child so far, with nanosecond resolution.
    std::chrono::nanoseconds CpuTime() const {
        clockid_t id;
        timespec ts{};
        if (clock_getcpuclockid(pid_, &id) != 0 || clock_gettime(id, &ts) != 0) return {};
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    }

    // A field of /proc/<pid>/status in KiB (VmHWM, VmRSS), 0 when missing.
    long StatusKiB(std::string_view field) const { return ProcField("status", field); }

    // The number of write calls the child has made so far (all descriptors;
    // it writes only the terminal once started, and its working files).
    long WriteCalls() const { return ProcField("io", "syscw"); }

private:
    // Reads what is there, waiting up to Ms milliseconds for the first byte.
    void Pump(int ms) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return;
        char buf[65536];
        for (;;) {
            ssize_t n = read(master_, buf, sizeof buf);
            if (n > 0) {
                out_.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // EIO: the child's side is closed, it has ended.
            if (n == 0 || errno != EAGAIN) closed_ = true;
            return;
        }
    }

    // The number after "Field:" in /proc/<pid>/<file>, 0 when missing.
    long ProcField(const std::string& file, std::string_view field) const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/" + file);
        std::string line;
        while (std::getline(in, line))
            if (line.compare(0, field.size(), field) == 0 && line.size() > field.size() && line[field.size()] == ':')
                return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
        return 0;
    }

    char State() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The state follows the parenthesised command name.
        std::size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
    }

    pid_t pid_ = -1;
    int master_ = -1;
    bool closed_ = false;
    std::string out_;
};

// A directory laid out like the program's run directory: the executable, its
// tag table, the document and the two documents its first links lead to
// (each a copy of the document). Beside it, the converted text made once
// with the converter itself, for less.
struct Fixture {
    Fixture() {
        char tmpl[] = "/tmp/velmar-bench-pager-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        root = tmpl;
        run = root / "run";
        fs::create_directories(run);
        fs::copy_file(VELMAR_BINARY, run / "velmar");
        const std::string doc = benchdoc::GenerateDocument();
        WriteWhole(run / "doc.txt", doc);
        WriteWhole(run / "velmar_tags.ini", benchdoc::TagTableIni());

        const fs::path made = root / "ans";
        fs::create_directories(made);
        WriteWhole(made / "doc.txt", doc);
        StartDir = made.string() + "/";
        Tags.clear();
        for (const benchdoc::TagDef& d : benchdoc::kTags) Tags.push_back(benchdoc::MakeTag(d));
        std::vector<std::uint16_t> tabs{0};
        std::vector<TLink> links{TLink{}};
        MakeFile((made / "doc.txt").string(), tabs, links);
        converted = made / "doc.txt.ans";
        // The targets of the first two links, each a copy of the document:
        // following the first link, then the second there, opens three levels.
        if (links.size() < 3) std::abort();
        for (int i = 0; i < 2; ++i) {
            std::string target = links[i].Link;
            for (char& c : target)
                if (c == ':') c = '/';
            nested[i] = run / target;
            fs::create_directories(nested[i].parent_path());
            WriteWhole(nested[i], doc);
        }
        convertedText = ReadWhole(converted);

        long lines = 0;
        for (char c : convertedText) lines += c == '\n';
        imageLines = static_cast<int>(std::min<long>(lines, kImageLines));
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root, run, converted;
    fs::path nested[2];
    std::string convertedText;
    int imageLines = 0;
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double Ms(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

void BM_StartToFirstPage(benchmark::State& state) {
    Fixture& f = Shared();
    const std::string velmar = (f.run / "velmar").string();
    double velmarMs = 0, lessMs = 0, velmarCpuMs = 0, lessCpuMs = 0, firstPageWrites = 0;
    bool checked = false;
    for (auto _ : state) {
        rusage usage{};
        auto start = Clock::now();
        {
            PtyChild v(velmar, {"doc.txt"}, f.run.string());
            if (!v.WaitFor(kPageDrawn, 0)) {
                state.SkipWithError("velmar showed no complete page");
                break;
            }
            const auto shown = Clock::now() - start;
            // Once: the program pages through what the converter makes for less.
            if (!checked && ReadWhole(f.run / "doc.txt.ans") != f.convertedText) {
                state.SkipWithError("velmar's converted text differs from the converter's");
                break;
            }
            checked = true;
            // Counted once it waits for a key: start-up, the conversion's
            // working files, the page and the status line.
            if (!v.WaitIdle()) {
                state.SkipWithError("velmar did not wait for a key after its first page");
                break;
            }
            firstPageWrites += static_cast<double>(v.WriteCalls());
            if (!v.Finish("\x1b", usage)) {
                state.SkipWithError("velmar did not end cleanly on Esc");
                break;
            }
            velmarMs += Ms(shown);
            velmarCpuMs += Ms(usage.ru_utime) + Ms(usage.ru_stime);
            state.SetIterationTime(std::chrono::duration<double>(shown).count());
        }

        start = Clock::now();
        {
            PtyChild l("less", {"-R", "+G", f.converted.string()}, f.root.string());
            if (!l.WaitFor(kLessAtEnd, 0)) {
                state.SkipWithError("less did not reach the last page");
                break;
            }
            lessMs += Ms(Clock::now() - start);
            if (!l.Finish("q", usage)) {
                state.SkipWithError("less did not end cleanly on q");
                break;
            }
            lessCpuMs += Ms(usage.ru_utime) + Ms(usage.ru_stime);
        }
    }
    if (state.iterations() == 0 || velmarMs == 0 || lessMs == 0) return;
    const double n = static_cast<double>(state.iterations());
    state.counters["velmar_ms"] = velmarMs / n;
    state.counters["less_ms"] = lessMs / n;
    state.counters["velmar_per_less"] = velmarMs / lessMs;
    // CPU of the whole run, including leaving on Esc or q.
    state.counters["velmar_cpu_ms"] = velmarCpuMs / n;
    state.counters["less_cpu_ms"] = lessCpuMs / n;
    state.counters["writes_to_first_page"] = firstPageWrites / n;
}
BENCHMARK(BM_StartToFirstPage)->Unit(benchmark::kMillisecond)->UseManualTime();

// Each iteration is one Down key; its time is the program's CPU time from
// the key's sending until the program waits again after the redraw.
void BM_DownKey(benchmark::State& state) {
    Fixture& f = Shared();
    PtyChild v((f.run / "velmar").string(), {"doc.txt"}, f.run.string());
    if (!v.WaitFor(kPageDrawn, 0) || !v.WaitIdle()) {
        state.SkipWithError("velmar showed no complete page");
        return;
    }
    const int lastTop = f.imageLines - kPageRows + 1;
    int top = 1;
    std::chrono::nanoseconds total{};
    long writes = 0;
    for (auto _ : state) {
        if (top == lastTop) {
            // At the end Down draws nothing: back to the top, untimed.
            std::size_t from = v.Size();
            v.Send(kHome);
            if (!v.WaitFor(kPageDrawn, from) || !v.WaitIdle()) {
                state.SkipWithError("no redraw after Home");
                break;
            }
            top = 1;
        }
        const std::size_t from = v.Size();
        const long writesBefore = v.WriteCalls();
        const auto before = v.CpuTime();
        v.Send(kDown);
        if (!v.WaitFor(kPageDrawn, from) || !v.WaitIdle()) {
            state.SkipWithError("no redraw after Down");
            break;
        }
        const auto used = v.CpuTime() - before;
        writes += v.WriteCalls() - writesBefore;
        total += used;
        ++top;
        state.SetIterationTime(std::chrono::duration<double>(used).count());
    }
    rusage usage{};
    if (!v.Finish("\x1b", usage)) state.SkipWithError("velmar did not end cleanly on Esc");
    if (state.iterations() > 0) {
        state.counters["cpu_us_per_key"] = total.count() / 1e3 / state.iterations();
        // The whole redraw: 24 page rows, then the status line's positioned writes.
        state.counters["writes_per_key"] = static_cast<double>(writes) / state.iterations();
    }
}
// A fixed count: the key decoder takes 20 ms to accept ESC [ B, so the wall
// time per key is bounded by that wait, not by the CPU time being measured.
BENCHMARK(BM_DownKey)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(100);

// The converted document into a cleared page image in blocks of 4096 bytes,
// as a level loads it: the interpreter alone, without the file's reads and
// the first touch of the image's memory (the image is made once).
void BM_ImageLoad(benchmark::State& state) {
    const std::string& text = Shared().convertedText;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto image = std::make_unique<TMsgBaseAnsi>(nullptr, false);
    for (auto _ : state) {
        image->Clear();
        const auto start = Clock::now();
        for (std::size_t at = 0; at < text.size(); at += 4096) {
            const auto block = static_cast<std::uint16_t>(std::min<std::size_t>(4096, text.size() - at));
            if (image->ProcessBuf(bytes + at, block)) break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        benchmark::DoNotOptimize(image->Lines);
    }
}
BENCHMARK(BM_ImageLoad)->Unit(benchmark::kMicrosecond)->UseManualTime();

// Follows the link on the top line after the "]" presses and waits for the
// nested level's first page.
bool OpenLinkedLevel(PtyChild& v, int linkPresses) {
    for (int i = 0; i < linkPresses; ++i) {
        const std::size_t from = v.Size();
        v.Send("]");
        if (!v.WaitFor(kPageDrawn, from) || !v.WaitIdle()) return false;
    }
    const std::size_t from = v.Size();
    v.Send("\r");
    return v.WaitFor(kPageDrawn, from) && v.WaitIdle();
}

// Peak resident memory (VmHWM) after the first level's first page, then after
// following links into two nested levels, each a whole 5000-line document.
void BM_PeakMemory(benchmark::State& state) {
    Fixture& f = Shared();
    long oneLevel = 0, threeLevels = 0;
    for (auto _ : state) {
        PtyChild v((f.run / "velmar").string(), {"doc.txt"}, f.run.string());
        if (!v.WaitFor(kPageDrawn, 0) || !v.WaitIdle()) {
            state.SkipWithError("velmar showed no complete page");
            break;
        }
        oneLevel = v.StatusKiB("VmHWM");
        // Level 1's first link leads to page 23; there the second leads to page 46.
        if (!OpenLinkedLevel(v, 1) || !OpenLinkedLevel(v, 2)) {
            state.SkipWithError("a nested level did not open");
            break;
        }
        threeLevels = v.StatusKiB("VmHWM");
        if (!fs::exists(f.nested[1].string() + ".ans")) {
            state.SkipWithError("the third level is not open");
            break;
        }
        // Each Esc leaves one level; the outer level redraws its page.
        bool left = true;
        for (int level = 3; level > 1 && left; --level) {
            const std::size_t from = v.Size();
            v.Send("\x1b");
            left = v.WaitFor(kPageDrawn, from) && v.WaitIdle();
        }
        rusage usage{};
        if (!left || !v.Finish("\x1b", usage)) {
            state.SkipWithError("velmar did not end cleanly on Esc");
            break;
        }
    }
    state.counters["one_level_KiB"] = static_cast<double>(oneLevel);
    state.counters["three_levels_KiB"] = static_cast<double>(threeLevels);
    state.counters["per_nested_level_KiB"] = static_cast<double>(threeLevels - oneLevel) / 2;
}
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// Resident memory at the first page of the bundled guide, a short document
// and so the common case: the program's run directory as built (the guide,
// its tag table and settings) copied to a fresh directory.
void BM_GuideMemory(benchmark::State& state) {
    char tmpl[] = "/tmp/velmar-bench-guide-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    const fs::path dir = tmpl;
    fs::copy(fs::path(VELMAR_BINARY).parent_path(), dir, fs::copy_options::recursive);
    long rss = 0, peak = 0;
    for (auto _ : state) {
        PtyChild v((dir / "velmar").string(), {"guide.txt"}, dir.string());
        if (!v.WaitFor(kPageDrawn, 0) || !v.WaitIdle()) {
            state.SkipWithError("velmar showed no complete page of the guide");
            break;
        }
        rss = v.StatusKiB("VmRSS");
        peak = v.StatusKiB("VmHWM");
        rusage usage{};
        if (!v.Finish("\x1b", usage)) {
            state.SkipWithError("velmar did not end cleanly on Esc");
            break;
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    state.counters["guide_rss_KiB"] = static_cast<double>(rss);
    state.counters["guide_peak_KiB"] = static_cast<double>(peak);
}
BENCHMARK(BM_GuideMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
