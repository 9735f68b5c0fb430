#include "opening_trace.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <utility>

namespace e2e {

std::string TracingUnavailable() {
    static const std::string why = [] {
        const int code = std::system("strace -DDD -f -qq -o /dev/null -e trace=openat "
                                     "-e inject=openat:signal=SIGCONT:when=1 true >/dev/null 2>&1");
        return code == 0 ? std::string() : std::string("strace cannot trace and stop a program here");
    }();
    return why;
}

OpeningTrace::OpeningTrace(std::vector<std::string> paths, int stopAt, bool stopAtEvery)
    : paths_(std::move(paths)), stopAt_(stopAt), stopAtEvery_(stopAtEvery) {
    // The tracer runs as the program's user, who may not be the tests' own.
    dir_.Write("trace", "");
    ::chmod(dir_.Path().c_str(), 0711);
    ::chmod(dir_.File("trace").c_str(), 0666);
}

StartOptions OpeningTrace::Into(StartOptions options) const {
    // Exit messages stay in the trace: they tell when the tracer has seen
    // the end. Nothing may reach the program's standard error.
    options.wrapper = {"strace", "-DDD", "-f", "--quiet=attach,personality,path-resolution",
                       "-o", dir_.File("trace"), "-e", "trace=openat"};
    for (const std::string& path : paths_) {
        options.wrapper.push_back("-P");
        options.wrapper.push_back(path);
    }
    options.wrapper.push_back("-e");
    options.wrapper.push_back("inject=openat:signal=SIGSTOP:when=" + std::to_string(stopAt_) +
                              (stopAtEvery_ ? "+" : ""));
    // The leak checker stops the program with ptrace, which strace holds.
    options.env.push_back("ASAN_OPTIONS=detect_leaks=0");
    return options;
}

std::vector<std::string> OpeningTrace::LinesOf(const Velmar& v) const {
    // With -f every line starts with the number of the process it is about.
    const std::string pid = std::to_string(v.Pid());
    std::vector<std::string> lines;
    std::istringstream in(ReadFileBytes(dir_.File("trace")));
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, pid.size(), pid) == 0 && line.size() > pid.size() && line[pid.size()] == ' ')
            lines.push_back(line);
    }
    return lines;
}

int OpeningTrace::Stops(const Velmar& v) const {
    int stops = 0;
    for (const std::string& line : LinesOf(v))
        if (line.find("--- stopped by SIGSTOP ---") != std::string::npos) ++stops;
    return stops;
}

bool OpeningTrace::Stopped(Velmar& v, int count, int timeoutMs) const {
    v.WaitUntil([&] { return Stops(v) >= count || Ended(v); }, timeoutMs);
    return Stops(v) >= count;
}

bool OpeningTrace::Ended(const Velmar& v) const {
    for (const std::string& line : LinesOf(v))
        if (line.find("+++ exited with") != std::string::npos || line.find("+++ killed by") != std::string::npos)
            return true;
    return false;
}

}  // namespace e2e
