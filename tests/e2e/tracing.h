// strace as a test tool: a run made to fail one system call on one path,
// or held, stopped, right after one, for as long as the test needs.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {

// Why strace cannot tamper with a program's system calls here; empty when
// it can.
inline std::string StraceMissing() {
    static const std::string why = [] {
        const int code = std::system("strace -f -qq -o /dev/null -e trace=flock -e inject=flock:error=ENOLCK "
                                     "true >/dev/null 2>&1");
        return code == 0 ? std::string() : std::string("strace cannot trace a program here");
    }();
    return why;
}

// A run under strace whose system calls syscalls (such as "openat") on
// path are tampered with as inject says ("error=EACCES", "signal=SIGSTOP",
// with ":when=N" for the Nth such call only). The trace goes to a scratch
// directory of its own, outside the run directory.
class Tampered {
public:
    Tampered(const std::string& path, const std::string& syscalls, const std::string& inject) {
        wrapper_ = {"strace", "-f", "-qq", "-o", trace_.File("trace"), "-P", path, "-e", "trace=" + syscalls,
                    "-e", "inject=" + syscalls + ":" + inject};
    }

    // options set to start the program through strace, after the commands
    // before (a shell that sets the umask, say), and strace starting the
    // commands after (a shell that names the program otherwise) with the
    // program's path and arguments.
    StartOptions Into(StartOptions options = {}, const std::vector<std::string>& before = {},
                      const std::vector<std::string>& after = {}) const {
        options.wrapper = before;
        options.wrapper.insert(options.wrapper.end(), wrapper_.begin(), wrapper_.end());
        options.wrapper.insert(options.wrapper.end(), after.begin(), after.end());
        // The leak checker stops the program with ptrace, which strace holds.
        options.env.push_back("ASAN_OPTIONS=detect_leaks=0");
        return options;
    }

    // Empty until strace has made the file.
    std::string Trace() const {
        return ::access(trace_.File("trace").c_str(), F_OK) == 0 ? ReadFileBytes(trace_.File("trace")) : "";
    }
    bool Injected() const { return Trace().find("(INJECTED)") != std::string::npos; }

    // With "signal=SIGSTOP": waits (reading v's output meanwhile) until the
    // program has stopped after its call, and gives its process ID; 0 when
    // it never stops.
    pid_t Stopped(Velmar& v) const {
        pid_t pid = 0;
        v.WaitUntil([this, &pid] {
            std::istringstream lines(Trace());
            for (std::string line; std::getline(lines, line);) {
                if (line.find("--- stopped by SIGSTOP ---") == std::string::npos) continue;
                pid = static_cast<pid_t>(std::atol(line.c_str()));
                return true;
            }
            return false;
        });
        return pid;
    }

private:
    TempDir trace_;
    std::vector<std::string> wrapper_;
};

// A shell that starts what follows it with the umask 0, so that only the
// program's own modes decide.
inline const std::vector<std::string> kUmaskZero = {"sh", "-c", "umask 0 && exec \"$@\"", "sh"};

}  // namespace e2e
