// Leaving a level while another run converts the same document: after its
// bounded wait for the conversion lock, the level leaves its converted file
// to a run that holds it, and never erases a converted file that another
// run has put in its place; otherwise the file is erased after that wait at
// the latest. A run ended by a signal erases no other run's file either.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "harness.h"
#include "tracing.h"

namespace e2e {
namespace {

// A flock the test holds on a file or directory, as a converting run would.
class HeldLock {
public:
    HeldLock(const std::string& path, int how) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0 || ::flock(fd_, how) != 0) throw std::runtime_error("cannot lock " + path);
    }
    ~HeldLock() { ::close(fd_); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int fd_;
};

std::string DocPage() { return PageScreen(LinesOf(NumberedLines(30)), 1, StatusAt("doc.txt", 1, 30)); }

// The test takes what a run converting doc.txt holds: the conversion lock
// (the program's directory) and, in one case, the converted file. The level
// that leaves waits for the conversion lock in vain, then erases its file
// unless the file is held.
TEST(Leaving, AConvertedFileThatAnotherRunHoldsIsLeftToIt) {
    const struct {
        const char* name;
        bool fileHeld;
    } cases[] = {{"the conversion lock is held: erased after the wait", false},
                 {"the converted file is held too: left to its holder", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        dir.WriteIni();
        dir.Write("doc.txt", NumberedLines(30));
        Velmar v(dir, {"doc.txt"});
        ASSERT_EQ(v.ScreenWhen(DocPage(), 20000), DocPage());
        const std::string converted = dir.Read("doc.txt.ans");
        {
            HeldLock conversion(dir.Path(), LOCK_SH);
            std::unique_ptr<HeldLock> file;
            if (c.fileHeld) file = std::make_unique<HeldLock>(dir.File("doc.txt.ans"), LOCK_EX);
            v.Key(key::Esc);
            EXPECT_EQ(v.ExitCode(), 0);
        }
        EXPECT_EQ(dir.Exists("doc.txt.ans"), c.fileHeld);
        if (c.fileHeld) {
            EXPECT_EQ(dir.Read("doc.txt.ans"), converted);
        }
    }
}

// Run A shows doc.txt; run B, asked for doc.txt too, is held inside its
// conversion: once it holds A's converted file, or once it has made its own
// in its place. A ends meanwhile: by Esc, after its wait for the conversion
// lock that B holds, or by SIGTERM, whose shutdown work erases A's files.
// B then goes on, shows its page and ends normally, its file erased by
// itself.
TEST(Leaving, ALevelLeavesAnotherRunsConversionAlone) {
    const std::string notHere = StraceMissing();
    if (!notHere.empty()) GTEST_SKIP() << notHere;
    const struct {
        const char* name;
        const char* syscalls;
        const char* inject;
    } cases[] = {
        {"B holds A's converted file", "flock", "signal=SIGSTOP:when=1"},
        // The first opening is that of its lock on A's file.
        {"B has made its own converted file", "openat", "signal=SIGSTOP:when=2"},
    };
    for (const auto& c : cases) {
        for (const bool terminated : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (terminated ? ", A terminated" : ", A left by Esc"));
            RunDir dir;
            dir.WriteIni();
            dir.Write("doc.txt", NumberedLines(30));
            Velmar a(dir, {"doc.txt"});
            ASSERT_EQ(a.ScreenWhen(DocPage(), 20000), DocPage());

            const Tampered held(dir.File("doc.txt.ans"), c.syscalls, c.inject);
            ErrorLog errors;
            Velmar b(dir, {"doc.txt"}, errors.Into(held.Into()));
            const pid_t pid = held.Stopped(b);
            ASSERT_NE(pid, 0) << "B was not held in its conversion";
            if (terminated) {
                a.Signal(SIGTERM);
                EXPECT_EQ(a.ExitCode(), 128 + SIGTERM);
            } else {
                a.Key(key::Esc);
                EXPECT_EQ(a.ExitCode(), 0);
            }

            ASSERT_EQ(::kill(pid, SIGCONT), 0);
            EXPECT_EQ(b.ScreenWhen(DocPage(), 20000), DocPage());
            b.Quit();
            EXPECT_EQ(errors.Text(), "");
        }
    }
}

}  // namespace
}  // namespace e2e
