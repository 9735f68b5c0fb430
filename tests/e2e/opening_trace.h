// A run held at a chosen moment of its work, however busy the machine: strace
// follows the program's openings of some files and stops the program
// (SIGSTOP) right after one of them, until the test lets it go on.
// So a test catches a run inside its conversion, or inside its wait for a
// lock, without racing it.
//
// The tracer runs apart from the program (a grandchild in a session of its
// own), so that the harness's process is the program itself: signals, the
// terminal's hang-up and the exit status stay the program's own.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "harness.h"
#include "support/tempdir.h"

namespace e2e {

// Why strace cannot trace and stop a program here; empty when it can.
std::string TracingUnavailable();

class OpeningTrace {
public:
    // The files are named as the program names them (the path it passes to
    // open, which strace compares literally). The program stops right after
    // its opening number stopAt (from 1) of any of them; with stopAtEvery,
    // after each one from that number on.
    explicit OpeningTrace(std::vector<std::string> paths, int stopAt, bool stopAtEvery = false);

    // options with the tracer as the wrapper.
    StartOptions Into(StartOptions options = {}) const;

    // Waits until the program has stopped count times in all; false when it
    // does not (it passed the opening, or ended first).
    bool Stopped(Velmar& v, int count = 1, int timeoutMs = 20000) const;
    // How often the program has stopped so far.
    int Stops(const Velmar& v) const;
    // Lets a stopped program go on.
    void LetGo(Velmar& v) const { v.Signal(SIGCONT); }

    // Whether the tracer has seen the program end.
    bool Ended(const Velmar& v) const;

private:
    // The trace's lines about the program's own process.
    std::vector<std::string> LinesOf(const Velmar& v) const;
    TempDir dir_;
    std::vector<std::string> paths_;
    int stopAt_;
    bool stopAtEvery_;
};

}  // namespace e2e
