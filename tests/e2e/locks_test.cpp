// Two runs at once: a document that one run shows is never written over by
// the other's conversion, and the conversion lock holds also where one of
// its two files cannot be opened.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

long NowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Whether the process waits for a flock: the kernel lists each waiter in
// /proc/locks with "->" before its lock.
bool WaitsForALock(pid_t pid) {
    std::ifstream in("/proc/locks");
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string number, arrow, kind, advisory, mode, owner;
        if (words >> number >> arrow >> kind >> advisory >> mode >> owner && arrow == "->" && kind == "FLOCK" &&
            owner == std::to_string(pid))
            return true;
    }
    return false;
}

// Waits until the program waits for a flock, reading its output meanwhile;
// false when the deadline (scaled for an emulator) passes first.
bool ComesToWaitForALock(Velmar& v, int timeoutMs = 20000) {
    const long end = NowMs() + static_cast<long>(timeoutMs) * Slowness();
    while (!WaitsForALock(v.Pid())) {
        if (NowMs() > end) return false;
        v.Shown();
    }
    return true;
}

// An exclusive flock the test holds on a file of its choosing.
class HeldLock {
public:
    explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + path);
    }
    ~HeldLock() { Release(); }
    void Release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Whether some process holds a flock on path: the test cannot take one.
bool SomeoneLocks(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return busy;
}

// ---- A document shown by another run ------------------------------------------

// The first run shows art.ans, at the top or through a link; the second is
// asked for art, whose converted name is art.ans, at the top or through a
// link. The second refuses, the first goes on showing art.ans, and its bytes
// are kept.
TEST(ShownByAnotherRun, AConversionThatWouldWriteOverItIsRefused) {
    const struct {
        const char* name;
        bool firstThroughLink;
        bool secondThroughLink;
    } cases[] = {
        {"both at the top", false, false},
        {"the first shows it through a link", true, false},
        {"the second is asked for it through a link", false, true},
    };
    const std::string art = NumberedLines(30, 1, "Art %03d");
    const std::string firstDoc = "[[art.ans|Art]] here\n";
    const std::string secondDoc = "[[art|Go]] there\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        dir.Write("velmar_tags.ini", Tags());
        dir.Write("velmar.ini", Settings());
        dir.Write("art.ans", art);
        dir.Write("art", "The second run's document\n");
        dir.Write("first.txt", firstDoc);
        dir.Write("second.txt", secondDoc);

        Velmar first(dir, {c.firstThroughLink ? "first.txt" : "art.ans"});
        ASSERT_TRUE(first.WaitFor("CTRL-Z:Help"));
        if (c.firstThroughLink) {
            first.Key(key::Enter);
        }
        const auto shown = LinesOf(art);
        const std::string artPage = PageScreen(shown, 1, StatusAt("art.ans", 1, 30));
        ASSERT_EQ(first.ScreenWhen(artPage), artPage);

        ErrorLog errors;
        if (c.secondThroughLink) {
            Velmar second(dir, {"second.txt"}, errors.Into());
            ASSERT_TRUE(second.WaitFor("CTRL-Z:Help"));
            const std::string page = PageScreen({"Go there"}, 1, StatusAt("Link: art", 1, 1));
            ASSERT_EQ(second.ScreenWhen(page), page);
            const std::size_t mark = second.Mark();
            second.Key(key::Enter);
            EXPECT_TRUE(second.WritesAfter(mark, "CTRL-Z:Help"));  // the page is drawn again
            EXPECT_EQ(second.ScreenWhen(page), page);
            second.Key(key::Esc);
            EXPECT_EQ(second.ExitCode(), 0);
            EXPECT_EQ(errors.Text(), "");
        } else {
            Velmar second(dir, {"art"}, errors.Into());
            EXPECT_EQ(second.ExitCode(), 1);
            EXPECT_EQ(TermiosDiff(second.SettingsBefore(), second.SettingsNow()), "");
            EXPECT_EQ(second.Output().find("CTRL-Z:Help"), std::string::npos) << "a page was drawn";
            EXPECT_EQ(errors.Text(), CannotShow(dir.File("art"), "its converted file " + dir.File("art.ans") +
                                                                     " is a document being shown"));
        }
        EXPECT_EQ(dir.Read("art.ans"), art);

        // The first run still shows its document and answers keys.
        first.Key(key::Down);
        const std::string down = PageScreen(shown, 2, StatusAt("art.ans", 2, 30));
        EXPECT_EQ(first.ScreenWhen(down), down);
        first.Quit(c.firstThroughLink ? 2 : 1);
        EXPECT_EQ(dir.Read("art.ans"), art);
    }
}

// ---- The conversion lock ----------------------------------------------------------

// A document of n lines, each with a footnote naming its document and line,
// and what the pager shows of it: the lines with their numbers, an empty
// line and the notes.
std::string NotedDoc(char tag, int n) {
    std::string s;
    char buf[64];
    for (int i = 1; i <= n; ++i) {
        std::snprintf(buf, sizeof buf, "%c %03d((note %c %03d))\n", tag, i, tag, i);
        s += buf;
    }
    return s;
}

std::vector<std::string> NotedDocShown(char tag, int n) {
    std::vector<std::string> lines, notes;
    char buf[64];
    for (int i = 1; i <= n; ++i) {
        std::snprintf(buf, sizeof buf, "%c %03d%d", tag, i, i);
        lines.push_back(buf);
        std::snprintf(buf, sizeof buf, "%d) note %c %03d", i, tag, i);
        notes.push_back(buf);
    }
    lines.push_back("");
    lines.insert(lines.end(), notes.begin(), notes.end());
    return lines;
}

// The program's folder may be written and searched but not read by the user
// the program runs as, so the folder cannot be locked by that user; the
// program file can. The first run is held inside its conversion: the test
// locks its document, which a level locks after the conversion lock. The
// second run must wait for the conversion lock; once the test lets go, each
// run shows its own document with its own notes. Runs with other rights
// (root, who may read the folder) share the lock of the program file.
TEST(ConversionLock, AFolderThatCannotBeReadStillKeepsTwoRunsApart) {
    std::string why;
    const auto user = UnprivilegedUser(why);
    if (!user) GTEST_SKIP() << why;
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        bool firstAsUser;
        bool secondAsUser;
    } cases[] = {
        {"both as the user", true, true},
        {"the first as root", false, true},
        {"the second as root", true, false},
    };
    const int n = 30;
    const int lines = 2 * n + 1;
    std::string skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!root && !(c.firstAsUser && c.secondAsUser)) {
            skipped += std::string(c.name) + ": the tests do not run as root; ";
            continue;
        }
        RunDir dir;
        dir.Write("velmar_tags.ini", Tags());
        dir.Write("velmar.ini", Settings());
        dir.Write("a.txt", NotedDoc('a', n));
        dir.Write("b.txt", NotedDoc('b', n));
        fs::permissions(dir.Path(), static_cast<fs::perms>(0333));
        if (!root && ::access(dir.Path().c_str(), R_OK) == 0) {
            skipped += std::string(c.name) + ": the tests' user is not kept out of the folder; ";
            continue;
        }
        StartOptions asUser;
        asUser.user = *user;
        const StartOptions asRoot;

        HeldLock pause(dir.File("a.txt"));
        Velmar a(dir, {"a.txt"}, c.firstAsUser ? asUser : asRoot);
        ASSERT_TRUE(ComesToWaitForALock(a)) << "the first run never waited";
        EXPECT_TRUE(SomeoneLocks(dir.File("velmar"))) << "the first run waits without the conversion lock";
        Velmar b(dir, {"b.txt"}, c.secondAsUser ? asUser : asRoot);
        ASSERT_TRUE(ComesToWaitForALock(b)) << "the second run never waited";
        EXPECT_EQ(b.Output().find("CTRL-Z:Help"), std::string::npos);
        pause.Release();

        ASSERT_TRUE(a.WaitFor("CTRL-Z:Help"));
        ASSERT_TRUE(b.WaitFor("CTRL-Z:Help"));
        for (auto [v, tag] : {std::pair<Velmar*, char>{&a, 'a'}, {&b, 'b'}}) {
            SCOPED_TRACE(tag);
            const std::string name = std::string(1, tag) + ".txt";
            const auto shown = NotedDocShown(tag, n);
            const std::string top = PageScreen(shown, 1, StatusAt(name, 1, lines));
            EXPECT_EQ(v->ScreenWhen(top), top);
            v->Key(key::End);
            const std::string end = PageScreen(shown, lines - 23, StatusAt(name, lines - 23, lines));
            EXPECT_EQ(v->ScreenWhen(end), end);
        }
        a.Key(key::Esc);
        b.Key(key::Esc);
        EXPECT_EQ(a.ExitCode(), 0);
        EXPECT_EQ(b.ExitCode(), 0);
        fs::permissions(dir.Path(), fs::perms::owner_all);  // for the tests' own user to list it
        EXPECT_EQ(dir.Files(), dir.Fixtures());
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Neither the folder nor the program file (run, not read) can be opened by
// the user: the program refuses to convert and says why.
TEST(ConversionLock, WithoutEitherLockTheProgramRefusesAndSaysWhy) {
    if (Emulated()) GTEST_SKIP() << "an emulator must read the program to run it";
    std::string why;
    StartOptions options;
    options.user = UnprivilegedUser(why);
    if (!options.user) GTEST_SKIP() << why;
    RunDir dir;
    dir.Write("velmar_tags.ini", Tags());
    dir.Write("velmar.ini", Settings());
    dir.Write("a.txt", NotedDoc('a', 3));
    fs::permissions(dir.File("velmar"), static_cast<fs::perms>(0111));
    fs::permissions(dir.Path(), static_cast<fs::perms>(0333));
    if (::geteuid() != 0 && (::access(dir.Path().c_str(), R_OK) == 0 || ::access(dir.File("velmar").c_str(), R_OK) == 0))
        GTEST_SKIP() << "the tests' user is not kept out";
    ErrorLog errors;
    Velmar v(dir, {"a.txt"}, errors.Into(options));
    v.ExitCode();
    fs::permissions(dir.Path(), fs::perms::owner_all);  // for the tests' own user to list it
    ExpectRefused(v, dir, errors,
                  CannotShow(dir.File("a.txt"), "the conversion cannot be locked: " + dir.Path() +
                                                    ": Permission denied; " + dir.File("velmar") +
                                                    ": Permission denied"));
}

}  // namespace
}  // namespace e2e
