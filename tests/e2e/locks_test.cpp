// Runs at once, and other programs holding locks. A document that one run
// shows is never written over by another's conversion; the conversion lock
// keeps two runs apart whenever both can open one and the same of its two
// files (the directory, the program file), also when only one of them can
// open the other (runs that can each open only a different one are not kept
// apart); a lock
// held elsewhere holds a run up for the bounded wait only, after which it
// refuses (at the top one line and status 1, through a link the link does
// nothing), and Esc still ends every level; the program file is refused at
// once; where the file system gives no locks, documents are shown unlocked.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "opening_trace.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// A flock the test holds on a file or directory, as another program would
// (flock -x, flock -s).
class HeldLock {
public:
    explicit HeldLock(const std::string& path, int how = LOCK_EX) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0 || ::flock(fd_, how) != 0) throw std::runtime_error("cannot lock " + path);
    }
    ~HeldLock() { Release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    void Release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Whether process pid holds an exclusive flock on path: the kernel lists
// each lock in /proc/locks with its owner and the file's inode.
bool HoldsExclusiveLock(pid_t pid, const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    const std::string inode = ":" + std::to_string(st.st_ino);
    std::ifstream in("/proc/locks");
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string number, kind, advisory, mode, owner, file;
        if (words >> number >> kind >> advisory >> mode >> owner >> file && kind == "FLOCK" && mode == "WRITE" &&
            owner == std::to_string(pid) && file.size() > inode.size() &&
            file.compare(file.size() - inode.size(), inode.size(), inode) == 0)
            return true;
    }
    return false;
}

// Counts the openings of a directory itself (not of the files in it) from
// the watch's start: every try of a level's locks opens the program's
// directory once.
class DirOpenings {
public:
    explicit DirOpenings(const std::string& dir) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 || ::inotify_add_watch(fd_, dir.c_str(), IN_OPEN) < 0)
            throw std::runtime_error("cannot watch " + dir);
    }
    ~DirOpenings() { ::close(fd_); }
    DirOpenings(const DirOpenings&) = delete;
    DirOpenings& operator=(const DirOpenings&) = delete;

    int Count() {
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
            for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
                const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
                if (event->len == 0) ++count_;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count_;
    }

private:
    int fd_;
    int count_ = 0;
};

// Waits until the program has come back for its locks, a second try.
bool ComesToRetry(Velmar& v, DirOpenings& openings) {
    return v.WaitUntil([&openings] { return openings.Count() >= 2; });
}

// Holds a run in its wait for a lock: stopped as its second try begins, when
// it holds none of its locks, until the test lets it go on.
OpeningTrace InItsWait(const RunDir& dir) { return OpeningTrace({dir.Path()}, 2); }

// How long a refusal through a link may take to show: the bounded wait of
// about two seconds and a redraw.
constexpr int kAfterTheWaitMs = 10000;

// A page of a document whose first line links to target, and what the page
// shows.
struct LinkPage {
    std::string document;
    std::vector<std::string> shown;
    std::string Screen(int top, const std::string& target) const {
        const int lines = static_cast<int>(shown.size());
        return PageScreen(shown, top, StatusAt(top == 1 ? "Link: " + target : "main.txt", top, lines));
    }
};

LinkPage LinkingTo(const std::string& target) {
    LinkPage page{"[[" + target + "|Go]] there\n" + NumberedLines(40, 2), {}};
    page.shown = LinesOf(page.document);
    page.shown[0] = "Go there";
    return page;
}

// Enter on the link of v's first page does nothing, once the level has
// given up: the page is drawn again as it was and Down still moves it.
void ExpectLinkDoesNothing(Velmar& v, const LinkPage& page, const std::string& target) {
    const std::size_t mark = v.Mark();
    v.Key(key::Enter);
    EXPECT_TRUE(v.WritesAfter(mark, kPageDrawn, kAfterTheWaitMs));  // the page is drawn again
    EXPECT_EQ(v.ScreenWhen(page.Screen(1, target)), page.Screen(1, target));
    v.Key(key::Down);
    EXPECT_EQ(v.ScreenWhen(page.Screen(2, target)), page.Screen(2, target));
}

// ---- A document shown by another run ------------------------------------------

const char* const kShownReason = " is locked by another run or program (a document being shown)";

// The first run shows art.ans, at the top or through a link; the second is
// asked for art, whose converted name is art.ans, at the top or through a
// link. The second refuses after the wait, the first goes on showing
// art.ans, and its bytes are kept.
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        dir.WriteIni();
        dir.Write("art.ans", art);
        dir.Write("art", "The second run's document\n");
        dir.Write("first.txt", "[[art.ans|Art]] here\n");
        const LinkPage second = LinkingTo("art");
        dir.Write("main.txt", second.document);

        Velmar first(dir, {c.firstThroughLink ? "first.txt" : "art.ans"});
        ASSERT_TRUE(first.WaitForPage());
        if (c.firstThroughLink) {
            first.Key(key::Enter);
        }
        const auto shown = LinesOf(art);
        const std::string artPage = PageScreen(shown, 1, StatusAt("art.ans", 1, 30));
        ASSERT_EQ(first.ScreenWhen(artPage), artPage);

        ErrorLog errors;
        if (c.secondThroughLink) {
            Velmar v(dir, {"main.txt"}, errors.Into());
            ASSERT_TRUE(v.WaitForPage());
            ASSERT_EQ(v.ScreenWhen(second.Screen(1, "art")), second.Screen(1, "art"));
            ExpectLinkDoesNothing(v, second, "art");
            v.Key(key::Esc);
            EXPECT_EQ(v.ExitCode(), 0);
            EXPECT_EQ(errors.Text(), "");
        } else {
            Velmar v(dir, {"art"}, errors.Into());
            EXPECT_EQ(v.ExitCode(), 1);
            EXPECT_EQ(TermiosDiff(v.SettingsBefore(), v.SettingsNow()), "");
            EXPECT_EQ(v.Output().find(kPageDrawn), std::string::npos) << "a page was drawn";
            EXPECT_EQ(errors.Text(),
                      CannotShow(dir.File("art"), "its converted file " + dir.File("art.ans") + kShownReason));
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

// The second run is ended while it waits for art.ans, by SIGTERM or by its
// terminal closing: it erases nothing it does not own, and the first run
// goes on.
TEST(ShownByAnotherRun, ARunEndedWhileItWaitsLeavesTheDocumentAlone) {
    const std::string notHere = TracingUnavailable();
    if (!notHere.empty()) GTEST_SKIP() << notHere;
    const std::string art = NumberedLines(30, 1, "Art %03d");
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        RunDir dir;
        dir.Write("velmar.ini", Settings());
        dir.Write("art.ans", art);
        dir.Write("art", "The second run's document\n");
        Velmar first(dir, {"art.ans"});
        const auto shown = LinesOf(art);
        const std::string artPage = PageScreen(shown, 1, StatusAt("art.ans", 1, 30));
        ASSERT_EQ(first.ScreenWhen(artPage, 20000), artPage);

        const OpeningTrace waiting = InItsWait(dir);
        Velmar second(dir, {"art"}, waiting.Into());
        ASSERT_TRUE(waiting.Stopped(second)) << "the second run did not wait";
        if (sig == SIGHUP) {
            second.HangUp();
        } else {
            second.Signal(sig);
        }
        waiting.LetGo(second);
        EXPECT_EQ(second.ExitCode(), 128 + sig);
        EXPECT_EQ(dir.Read("art.ans"), art);

        first.Key(key::Down);
        const std::string down = PageScreen(shown, 2, StatusAt("art.ans", 2, 30));
        EXPECT_EQ(first.ScreenWhen(down), down);
        first.Quit();
        EXPECT_EQ(dir.Read("art.ans"), art);
    }
}

// A document's lock is shared, and a level that shows its document keeps no
// lock on its converted file: a second run shows the document the first one
// shows, and a link from the document to itself opens a nested level, each
// with its locks had at the first try.
TEST(ShownByAnotherRun, TwoRunsShowOneDocumentAndALinkToItselfOpensAtOnce) {
    RunDir dir;
    dir.WriteIni();
    const LinkPage page = LinkingTo("doc.txt");
    dir.Write("doc.txt", page.document);
    Velmar a(dir, {"doc.txt"});
    ASSERT_EQ(a.ScreenWhen(page.Screen(1, "doc.txt"), 20000), page.Screen(1, "doc.txt"));

    DirOpenings openings(dir.Path());
    Velmar b(dir, {"doc.txt"});
    EXPECT_EQ(b.ScreenWhen(page.Screen(1, "doc.txt"), 20000), page.Screen(1, "doc.txt"));
    EXPECT_EQ(openings.Count(), 1) << "the second run had to wait";
    const std::size_t mark = b.Mark();
    b.Key(key::Enter);
    ASSERT_TRUE(b.WritesAfter(mark, kPageDrawn, kAfterTheWaitMs));
    EXPECT_EQ(openings.Count(), 2) << "the nested level had to wait";
    // The nested level moves on its own; Esc gives back the outer one.
    b.Key(key::Down);
    const std::string second = PageScreen(page.shown, 2, StatusAt("doc.txt", 2, static_cast<int>(page.shown.size())));
    EXPECT_EQ(b.ScreenWhen(second), second);
    b.Key(key::Esc);
    EXPECT_EQ(b.ScreenWhen(page.Screen(1, "doc.txt")), page.Screen(1, "doc.txt"));

    a.Quit();
    b.Quit();
}

// ---- The program file ---------------------------------------------------------------

// The program file as the document, under its own name or another, or as the
// converted file: refused without a try of any lock, which would wait for
// the conversion lock on the same file.
TEST(ProgramFile, IsRefusedAsADocumentOrConvertedFileWithoutAWait) {
    const struct {
        const char* name;
        const char* program;  // null: a name that takes its path past 255 bytes
        const char* document;
        bool hardLink;  // the document is a hard link to the program
        std::string reason;  // "@" stands for the start directory
    } cases[] = {
        {"named as the document", "velmar", "velmar", false, "it is the program file"},
        {"a hard link to it", "velmar", "notes", true, "it is the program file"},
        {"as the converted file", "tool.ans", "tool", false, "its converted file @tool.ans is the program file"},
        // Its path is compared whole: cut to 255 bytes it would name no file.
        {"a hard link to it, its path longer than 255 bytes", nullptr, "notes", true, "it is the program file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        const std::string program =
            c.program ? c.program : std::string(260 - std::min<std::size_t>(dir.Path().size(), 255), 'v');
        if (!c.program) {
            ASSERT_GT(dir.File(program).size(), 255u);
        }
        dir.Write("velmar.ini", Settings());
        if (program != "velmar") dir.CopyProgram(program);
        dir.Write("tool", "Never shown\n");
        if (c.hardLink) fs::create_hard_link(dir.File(program), dir.File(c.document));
        dir.MarkFixtures();
        std::string reason = c.reason;
        if (reason.find('@') != std::string::npos) reason.replace(reason.find('@'), 1, dir.File(""));
        StartOptions options;
        options.program = program;
        ErrorLog errors;
        DirOpenings openings(dir.Path());
        Velmar v(dir, {c.document}, errors.Into(options));
        v.ExitCode();
        EXPECT_EQ(openings.Count(), 0) << "locks were tried";
        ExpectRefused(v, dir, errors, CannotShow(dir.File(c.document), reason));
    }
}

TEST(ProgramFile, ALinkToItDoesNothingWithoutAWait) {
    RunDir dir;
    dir.WriteIni();
    const LinkPage page = LinkingTo("velmar");
    dir.Write("main.txt", page.document);
    Velmar v(dir, {"main.txt"});
    ASSERT_EQ(v.ScreenWhen(page.Screen(1, "velmar"), 20000), page.Screen(1, "velmar"));
    DirOpenings openings(dir.Path());
    ExpectLinkDoesNothing(v, page, "velmar");
    EXPECT_EQ(openings.Count(), 0) << "locks were tried";
    v.Quit();
}

// ---- Locks held by another program ---------------------------------------------------

// What another program locks, how, and what the program then says. Paths
// are relative to the run directory; "" is the directory itself.
struct HeldElsewhereCase {
    const char* name;
    const char* locked;
    int how;
    std::string reason;  // "@" stands for the locked file's path
};

const HeldElsewhereCase kHeldElsewhere[] = {
    {"the document, exclusively", "doc.txt", LOCK_EX, "it is locked by another run or program"},
    {"the program file, shared", "velmar", LOCK_SH, "the conversion lock on @ is held by another run or program"},
    {"the program's directory, shared", "", LOCK_SH, "the conversion lock on @ is held by another run or program"},
    {"a converted file left behind, shared", "doc.txt.ans", LOCK_SH, std::string("its converted file @") + kShownReason},
};

std::string HeldReason(const RunDir& dir, const HeldElsewhereCase& c) {
    std::string reason = c.reason;
    if (reason.find('@') != std::string::npos) reason.replace(reason.find('@'), 1, dir.File(c.locked));
    return reason;
}

RunDir& WriteHeldElsewhereFixtures(RunDir& dir) {
    dir.WriteIni();
    dir.Write("doc.txt", NumberedLines(30));
    dir.Write("doc.txt.ans", "Left behind\n");
    return dir;
}

// The fixtures, the case's lock taken, and the program started on doc.txt
// while the openings of its directory are counted; when held, the program
// is held in its wait.
struct HeldElsewhereStart {
    HeldElsewhereStart(const HeldElsewhereCase& c, const StartOptions& options, bool holdInItsWait = false)
        : held(WriteHeldElsewhereFixtures(dir).File(c.locked), c.how), openings(dir.Path()), waiting(InItsWait(dir)),
          v(dir, {"doc.txt"}, holdInItsWait ? waiting.Into(options) : options) {}
    RunDir dir;
    HeldLock held;
    DirOpenings openings;
    OpeningTrace waiting;
    Velmar v;
};

TEST(HeldElsewhere, AtTheTopTheRunRefusesAfterTheWait) {
    for (const auto& c : kHeldElsewhere) {
        SCOPED_TRACE(c.name);
        ErrorLog errors;
        HeldElsewhereStart run(c, errors.Into());
        EXPECT_TRUE(ComesToRetry(run.v, run.openings)) << "the lock was tried once only";
        ExpectRefused(run.v, run.dir, errors, CannotShow(run.dir.File("doc.txt"), HeldReason(run.dir, c)));
        EXPECT_EQ(run.dir.Read("doc.txt.ans"), "Left behind\n");
    }
}

// The locks are taken once the outer page is shown; leaving it then waits
// for the conversion lock as long as the bound, and erases its own file.
TEST(HeldElsewhere, ThroughALinkTheLinkDoesNothingAfterTheWait) {
    for (const auto& c : kHeldElsewhere) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        WriteHeldElsewhereFixtures(dir);
        const LinkPage page = LinkingTo("doc.txt");
        dir.Write("main.txt", page.document);
        ErrorLog errors;
        Velmar v(dir, {"main.txt"}, errors.Into());
        ASSERT_EQ(v.ScreenWhen(page.Screen(1, "doc.txt"), 20000), page.Screen(1, "doc.txt"));
        HeldLock held(dir.File(c.locked), c.how);
        ExpectLinkDoesNothing(v, page, "doc.txt");
        v.Quit();
        EXPECT_EQ(dir.Read("doc.txt.ans"), "Left behind\n");
        EXPECT_EQ(errors.Text(), "");
    }
}

TEST(HeldElsewhere, ARunThatWaitsGoesOnOnceTheLockIsLetGo) {
    const std::string notHere = TracingUnavailable();
    if (!notHere.empty()) GTEST_SKIP() << notHere;
    const auto shown = LinesOf(NumberedLines(30));
    const std::string page = PageScreen(shown, 1, StatusAt("doc.txt", 1, 30));
    for (const auto& c : kHeldElsewhere) {
        SCOPED_TRACE(c.name);
        HeldElsewhereStart run(c, {}, true);
        ASSERT_TRUE(run.waiting.Stopped(run.v)) << "the run did not wait";
        run.held.Release();
        run.waiting.LetGo(run.v);
        EXPECT_EQ(run.v.ScreenWhen(page, 20000), page);
        run.v.Key(key::Esc);
        EXPECT_EQ(run.v.ExitCode(), 0);
        auto left = run.dir.Fixtures();
        left.erase("doc.txt.ans");  // written over, and erased as the level's own
        EXPECT_EQ(run.dir.Files(), left);
    }
}

// While a run waits for a document that another program holds, it holds
// none of its own locks: a run of another document, started meanwhile, gets
// its page at its first try.
TEST(HeldElsewhere, ARunThatWaitsHoldsNoneOfItsLocks) {
    const std::string notHere = TracingUnavailable();
    if (!notHere.empty()) GTEST_SKIP() << notHere;
    RunDir dir;
    WriteHeldElsewhereFixtures(dir);
    const std::string other = NumberedLines(30, 1, "Other %03d");
    dir.Write("other.txt", other);
    HeldLock held(dir.File("doc.txt"), LOCK_EX);
    const OpeningTrace waiting = InItsWait(dir);
    Velmar a(dir, {"doc.txt"}, waiting.Into());
    ASSERT_TRUE(waiting.Stopped(a)) << "the first run did not wait";

    DirOpenings openings(dir.Path());
    Velmar b(dir, {"other.txt"});
    const std::string otherPage = PageScreen(LinesOf(other), 1, StatusAt("other.txt", 1, 30));
    EXPECT_EQ(b.ScreenWhen(otherPage, 20000), otherPage);
    EXPECT_EQ(openings.Count(), 1) << "the second run had to wait";
    b.Quit();

    held.Release();
    waiting.LetGo(a);
    const std::string docPage = PageScreen(LinesOf(NumberedLines(30)), 1, StatusAt("doc.txt", 1, 30));
    EXPECT_EQ(a.ScreenWhen(docPage, 20000), docPage);
    a.Key(key::Esc);
    EXPECT_EQ(a.ExitCode(), 0);
    auto left = dir.Fixtures();
    left.erase("doc.txt.ans");  // written over, and erased as the level's own
    EXPECT_EQ(dir.Files(), left);
}

// Two levels are shown when another program takes the conversion lock's
// file: each Esc still ends a level, after the wait at most, and each
// level's converted file is erased.
TEST(HeldElsewhere, EscEndsEveryLevelWhileTheConversionLockIsHeld) {
    for (const char* locked : {"velmar", ""}) {
        SCOPED_TRACE(locked);
        RunDir dir;
        WriteHeldElsewhereFixtures(dir);
        const LinkPage page = LinkingTo("doc.txt");
        dir.Write("main.txt", page.document);
        Velmar v(dir, {"main.txt"});
        ASSERT_EQ(v.ScreenWhen(page.Screen(1, "doc.txt"), 20000), page.Screen(1, "doc.txt"));
        v.Key(key::Enter);
        const std::string inner = PageScreen(LinesOf(NumberedLines(30)), 1, StatusAt("doc.txt", 1, 30));
        ASSERT_EQ(v.ScreenWhen(inner), inner);
        HeldLock held(dir.File(locked), LOCK_SH);
        v.Key(key::Esc);
        EXPECT_EQ(v.ScreenWhen(page.Screen(1, "doc.txt"), kAfterTheWaitMs), page.Screen(1, "doc.txt"));
        EXPECT_FALSE(dir.Exists("doc.txt.ans"));
        v.Key(key::Esc);
        EXPECT_EQ(v.ExitCode(), 0);
        auto left = dir.Fixtures();
        left.erase("doc.txt.ans");
        EXPECT_EQ(dir.Files(), left);
    }
}

// ---- A file system without locks ------------------------------------------------------

// Whether strace can run a program here with flock made to fail; else why
// not.
std::string StraceCannotInject() {
    static const std::string why = [] {
        const int code = std::system("strace -f -qq -o /dev/null -e trace=flock -e inject=flock:error=ENOLCK "
                                     "true >/dev/null 2>&1");
        return code == 0 ? std::string() : std::string("strace cannot trace a program here");
    }();
    return why;
}

// Every flock of the program fails as on a file system without locks, or on
// NFS for an exclusive lock on a descriptor opened for reading: the
// documents are shown and left unlocked, a converted file left behind
// included.
TEST(NoLocks, DocumentsAreShownUnlocked) {
    const std::string notHere = StraceCannotInject();
    if (!notHere.empty()) GTEST_SKIP() << notHere;
    for (const char* error : {"ENOLCK", "EOPNOTSUPP", "ENOSYS", "EBADF"}) {
        SCOPED_TRACE(error);
        RunDir dir;
        WriteHeldElsewhereFixtures(dir);
        const LinkPage page = LinkingTo("doc.txt");
        dir.Write("main.txt", page.document);
        TempDir traced;
        StartOptions options;
        options.wrapper = {"strace", "-f", "-qq", "-o", traced.File("trace"), "-e", "trace=flock",
                           "-e", std::string("inject=flock:error=") + error};
        // The leak checker stops the program with ptrace, which strace holds.
        options.env = {"ASAN_OPTIONS=detect_leaks=0"};
        Velmar v(dir, {"main.txt"}, options);
        ASSERT_EQ(v.ScreenWhen(page.Screen(1, "doc.txt"), 20000), page.Screen(1, "doc.txt"));
        v.Key(key::Enter);
        const std::string inner = PageScreen(LinesOf(NumberedLines(30)), 1, StatusAt("doc.txt", 1, 30));
        EXPECT_EQ(v.ScreenWhen(inner), inner);
        v.Key(key::Esc);
        EXPECT_EQ(v.ScreenWhen(page.Screen(1, "doc.txt")), page.Screen(1, "doc.txt"));
        v.Key(key::Esc);
        EXPECT_EQ(v.ExitCode(), 0);
        auto left = dir.Fixtures();
        left.erase("doc.txt.ans");
        EXPECT_EQ(dir.Files(), left);
        EXPECT_NE(ReadFileBytes(traced.File("trace")).find("(INJECTED)"), std::string::npos)
            << "no lock was made to fail";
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

// The first opening of tmp.txt, where a conversion has begun: the run holds
// its conversion lock there.
OpeningTrace InsideTheConversion(const RunDir& dir) { return OpeningTrace({dir.File("tmp.txt")}, 1); }

// The program's folder may be written and searched but not read by the user
// the program runs as, so the folder cannot be locked by that user; the
// program file can. The first run is stopped inside its conversion; the
// second then refuses after the wait, naming the program file, whatever the
// rights of either (root may read the folder, and locks both). Once the
// first goes on, each run shows its own document.
TEST(ConversionLock, AFolderThatCannotBeReadStillKeepsTwoRunsApart) {
    const std::string notHere = TracingUnavailable();
    if (!notHere.empty()) GTEST_SKIP() << notHere;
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
        dir.WriteIni();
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

        const OpeningTrace converting = InsideTheConversion(dir);
        Velmar a(dir, {"a.txt"}, converting.Into(c.firstAsUser ? asUser : asRoot));
        ASSERT_TRUE(converting.Stopped(a)) << "the first run did not come to convert";
        {
            ErrorLog errors;
            Velmar b(dir, {"b.txt"}, errors.Into(c.secondAsUser ? asUser : asRoot));
            EXPECT_EQ(b.ExitCode(), 1);
            EXPECT_EQ(b.Output().find(kPageDrawn), std::string::npos) << "a page was drawn";
            EXPECT_EQ(errors.Text(), CannotShow(dir.File("b.txt"), "the conversion lock on " + dir.File("velmar") +
                                                                       " is held by another run or program"));
        }
        converting.LetGo(a);
        const std::string aTop = PageScreen(NotedDocShown('a', n), 1, StatusAt("a.txt", 1, lines));
        EXPECT_EQ(a.ScreenWhen(aTop, 20000), aTop);

        Velmar b(dir, {"b.txt"}, c.secondAsUser ? asUser : asRoot);
        const auto shown = NotedDocShown('b', n);
        const std::string top = PageScreen(shown, 1, StatusAt("b.txt", 1, lines));
        EXPECT_EQ(b.ScreenWhen(top, 20000), top);
        b.Key(key::End);
        const std::string bottom = PageScreen(shown, lines - 23, StatusAt("b.txt", lines - 23, lines));
        EXPECT_EQ(b.ScreenWhen(bottom), bottom);
        a.Key(key::Esc);
        b.Key(key::Esc);
        EXPECT_EQ(a.ExitCode(), 0);
        EXPECT_EQ(b.ExitCode(), 0);
        fs::permissions(dir.Path(), fs::perms::owner_all);  // for the tests' own user to list it
        EXPECT_EQ(dir.Files(), dir.Fixtures());
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Another run converting the same document would write over the converted
// file while it is loaded: the run is stopped at each opening of its
// converted file until its page is drawn (where it checks for it, creates
// it, loads it), and each time it holds the conversion lock.
TEST(ConversionLock, IsHeldUntilTheConvertedFileIsLoaded) {
    const std::string notHere = TracingUnavailable();
    if (!notHere.empty()) GTEST_SKIP() << notHere;
    RunDir dir;
    dir.WriteIni();
    dir.Write("a.txt", NotedDoc('a', 30));
    const OpeningTrace openings({dir.File("a.txt.ans")}, 1, true);
    Velmar a(dir, {"a.txt"}, openings.Into());
    int stops = 0;
    const auto stoppedOrShown = [&] {
        return openings.Stops(a) > stops || a.Output().find(kPageDrawn) != std::string::npos;
    };
    while (a.WaitUntil(stoppedOrShown) && openings.Stops(a) > stops) {
        ++stops;
        EXPECT_TRUE(HoldsExclusiveLock(a.Pid(), dir.File("velmar"))) << "at opening " << stops;
        openings.LetGo(a);
    }
    EXPECT_GE(stops, 1) << "the converted file was never opened";
    const std::string top = PageScreen(NotedDocShown('a', 30), 1, StatusAt("a.txt", 1, 61));
    EXPECT_EQ(a.ScreenWhen(top), top);
    // Leaving may open the file again: each stop is let go.
    a.Send(key::Esc);
    EXPECT_TRUE(a.WaitUntil([&] {
        if (openings.Stops(a) > stops) {
            ++stops;
            openings.LetGo(a);
        }
        return openings.Ended(a);
    }));
    EXPECT_EQ(a.ExitCode(), 0);
    EXPECT_EQ(dir.Files(), dir.Fixtures());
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
    dir.WriteIni();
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

// Every lock fails for good (an I/O error, not a lock held elsewhere): there
// is nothing to wait for, and the refusal comes after one try, which locks
// the directory and the program file once each.
TEST(ConversionLock, ALockThatCanNeverBeHadIsRefusedWithoutTheWait) {
    const std::string notHere = StraceCannotInject();
    if (!notHere.empty()) GTEST_SKIP() << notHere;
    RunDir dir;
    dir.WriteIni();
    dir.Write("a.txt", NotedDoc('a', 3));
    TempDir traced;
    ErrorLog errors;
    StartOptions options = errors.Into();
    options.wrapper = {"strace", "-f", "-qq", "-o", traced.File("trace"), "-e", "trace=flock",
                       "-e", "inject=flock:error=EIO"};
    options.env = {"ASAN_OPTIONS=detect_leaks=0"};
    Velmar v(dir, {"a.txt"}, options);
    const std::string io = ": Input/output error";
    ExpectRefused(v, dir, errors,
                  CannotShow(dir.File("a.txt"), "the conversion cannot be locked: " + dir.Path() + io + "; " +
                                                    dir.File("velmar") + io));
    std::istringstream trace(ReadFileBytes(traced.File("trace")));
    int tries = 0;
    for (std::string line; std::getline(trace, line);) tries += line.find("flock(") != std::string::npos;
    EXPECT_EQ(tries, 2) << "flock calls";
}

}  // namespace
}  // namespace e2e
