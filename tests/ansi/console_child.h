// Runs drawing code in a forked child whose descriptor 1 is a packet socket
// (each write arrives as one packet, so write boundaries can be compared) and
// whose descriptor 0 is a stream socket preloaded with the keys, so that they
// are all waiting at the body's very first poll of the keyboard. The child
// starts the console, runs the body, sends the tracked state back through a
// pipe and ends the console; the parent collects everything.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console/xcrt.h"

namespace console_child {

// What the child reports after its body ran.
struct State {
    std::uint8_t cursorX = 0;
    std::uint8_t cursorY = 0;
    std::uint8_t attr = 0;
    TConsoleScreenRec shadow{};
};

struct ChildRun {
    std::vector<std::string> writes;  // every write to descriptor 1, in order
    State state;
    std::string result;  // text the body returned
    int status = -1;     // wait status of the child

    // All bytes written after the console's start-up (its two writes).
    std::string Output() const {
        std::string all;
        for (std::size_t i = 2; i < writes.size(); ++i) all += writes[i];
        return all;
    }
    std::vector<std::string> WritesAfterStartup() const {
        return writes.size() > 2 ? std::vector<std::string>(writes.begin() + 2, writes.end())
                                 : std::vector<std::string>{};
    }
    // Row y of the shadow screen, columns 1..n, characters only.
    std::string Row(int y, int n = 80) const {
        std::string s;
        for (int x = 1; x <= n; ++x) s += static_cast<char>(state.shadow[y][x].UnicodeChar);
        return s;
    }
    std::uint8_t AttrAt(int x, int y) const { return state.shadow[y][x].Attributes; }
};

inline void WriteAll(int fd, const void* p, std::size_t n) {
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        ssize_t w = ::write(fd, c, n);
        if (w <= 0) return;
        c += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Runs body in a child with the console started. keys are waiting on
// standard input before the body starts; afterwards the input stays open
// without further bytes, unless endInput is set: then it reaches its end.
// The body's returned text comes back in Run::result.
inline ChildRun RunConsoleResult(const std::string& keys, const std::function<std::string()>& body,
                            bool endInput = false) {
    int out[2], in[2], rep[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, out) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, in) != 0 ||
        ::pipe(rep) != 0)
        return {};
    WriteAll(in[1], keys.data(), keys.size());
    if (endInput) ::shutdown(in[1], SHUT_WR);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(in[0], 0);
        ::close(out[0]);
        ::close(out[1]);
        ::close(in[0]);
        ::close(in[1]);
        ::close(rep[0]);
        ConsoleStartup();
        std::string result = body();
        BufFlush();
        State st;
        st.cursorX = WhereX();
        st.cursorY = WhereY();
        st.attr = Screen.TextAttr;
        st.shadow = Screen.Buffer;
        WriteAll(rep[1], &st, sizeof st);
        WriteAll(rep[1], result.data(), result.size());
        ::close(rep[1]);
        ConsoleShutdown();
        ::_exit(0);
    }
    ::close(out[1]);
    ::close(in[0]);
    ::close(rep[1]);
    ChildRun run;
    std::string report;
    bool outOpen = true, repOpen = true;
    std::vector<char> buf(65536);
    while (outOpen || repOpen) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {rep[0], POLLIN, 0}};
        if (::poll(fds, 2, 60000) <= 0) break;
        if (outOpen && (fds[0].revents & (POLLIN | POLLHUP))) {
            ssize_t n = ::recv(out[0], buf.data(), buf.size(), 0);
            if (n <= 0) outOpen = false;
            else run.writes.emplace_back(buf.data(), static_cast<std::size_t>(n));
        }
        if (repOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
            ssize_t n = ::read(rep[0], buf.data(), buf.size());
            if (n <= 0) repOpen = false;
            else report.append(buf.data(), static_cast<std::size_t>(n));
        }
    }
    ::close(out[0]);
    ::close(rep[0]);
    ::waitpid(pid, &run.status, 0);
    ::close(in[1]);
    // The console's end selects the normal character map again, in a write
    // of its own (the body's output was flushed): not part of the drawing.
    if (!run.writes.empty() && run.writes.back() == "\x1b(B") run.writes.pop_back();
    if (report.size() >= sizeof(State)) {
        std::memcpy(&run.state, report.data(), sizeof(State));
        run.result = report.substr(sizeof(State));
    }
    return run;
}

inline ChildRun RunConsole(const std::string& keys, const std::function<void()>& body) {
    return RunConsoleResult(keys, [&] {
        body();
        return std::string();
    });
}

}  // namespace console_child
