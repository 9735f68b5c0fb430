// Documents the program does not convert because of what they are or of
// their rights: no regular file (a FIFO, a device), a document it may not
// read, a converted file it may not create or read back. At the top the
// program says why and ends; through a link the link does nothing and the
// pager goes on.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Reading /dev/zero never ends: were it converted, the working file would
// grow until this limit stops it, instead of filling the disk.
constexpr unsigned long long kFileSizeLimit = 1 << 20;

struct Situation {
    const char* name;
    std::string document;                      // relative to the start directory
    std::function<void(RunDir&)> makeDocument;  // after the other fixtures
    std::string reason;                        // "@" stands for the start directory
    // What a user without root rights must be kept out of (R_OK: reading
    // it, W_OK: writing it); "" when the situation needs no such user.
    std::string closed;
    int closedTo;
    // A fixture whose bytes must survive, and those bytes.
    std::string kept;
    std::string keptBytes;
};

void WriteDocument(RunDir& dir, const std::string& name, mode_t mode) {
    dir.Write(name, "Never shown\n");
    fs::permissions(dir.File(name), static_cast<fs::perms>(mode));
}

const std::vector<Situation>& Situations() {
    static const std::vector<Situation> all = {
        {"a FIFO", "doc",
         [](RunDir& dir) { ASSERT_EQ(::mkfifo(dir.File("doc").c_str(), 0644), 0); },
         "it is not a regular file", "", 0, "", ""},
        {"a symbolic link to /dev/zero", "doc",
         [](RunDir& dir) { fs::create_symlink("/dev/zero", dir.File("doc")); },
         "it is not a regular file", "", 0, "", ""},
        {"a document only writable", "doc.txt", [](RunDir& dir) { WriteDocument(dir, "doc.txt", 0200); },
         "it cannot be read", "doc.txt", R_OK, "", ""},
        {"a document without rights", "doc.txt", [](RunDir& dir) { WriteDocument(dir, "doc.txt", 0000); },
         "it cannot be read", "doc.txt", R_OK, "", ""},
        {"a document in a folder that cannot be written", "ro/doc.txt",
         [](RunDir& dir) {
             WriteDocument(dir, "ro/doc.txt", 0644);
             fs::permissions(dir.File("ro"), static_cast<fs::perms>(0555));
         },
         "its converted file @ro/doc.txt.ans cannot be created", "ro", W_OK, "ro/doc.txt", "Never shown\n"},
        {"a converted file that cannot be written", "doc.txt",
         [](RunDir& dir) {
             WriteDocument(dir, "doc.txt", 0644);
             WriteDocument(dir, "doc.txt.ans", 0444);
         },
         "its converted file @doc.txt.ans cannot be created", "doc.txt.ans", W_OK, "doc.txt.ans", "Never shown\n"},
        // Written over, it could not be loaded.
        {"a converted file that can be written but not read", "doc.txt",
         [](RunDir& dir) {
             WriteDocument(dir, "doc.txt", 0644);
             WriteDocument(dir, "doc.txt.ans", 0200);
         },
         "its converted file @doc.txt.ans cannot be read", "doc.txt.ans", R_OK, "doc.txt.ans", "Never shown\n"},
        // Following it, stat fails with another error than "no such file".
        {"a converted file that is a symbolic link to itself", "doc.txt",
         [](RunDir& dir) {
             WriteDocument(dir, "doc.txt", 0644);
             fs::create_symlink("doc.txt.ans", dir.File("doc.txt.ans"));
         },
         "its converted file @doc.txt.ans is a symbolic link", "", 0, "doc.txt", "Never shown\n"},
        {"a converted file that is a directory", "doc.txt",
         [](RunDir& dir) {
             WriteDocument(dir, "doc.txt", 0644);
             fs::create_directory(dir.File("doc.txt.ans"));
         },
         "its converted file @doc.txt.ans cannot be created", "", 0, "doc.txt", "Never shown\n"},
    };
    return all;
}

// The start options for a situation; false when it cannot be made here (the
// reason then in why).
bool OptionsFor(const Situation& s, StartOptions& options, std::string& why) {
    options.fileSizeLimit = kFileSizeLimit;
    if (s.closed.empty()) return true;
    options.user = UnprivilegedUser(why);
    return options.user.has_value();
}

// Without root rights of its own, a test can still be let through by
// capabilities: then the document or folder is not closed to the program.
// (Root's own rights are not tried: it runs the program as another user.)
bool ClosedToOwnUser(const RunDir& dir, const Situation& s) {
    if (s.closed.empty() || ::geteuid() == 0) return true;
    return ::access(dir.File(s.closed).c_str(), s.closedTo) != 0;
}

std::string Reason(const RunDir& dir, const Situation& s) {
    std::string reason = s.reason;
    if (reason.find('@') != std::string::npos) reason.replace(reason.find('@'), 1, dir.Path());
    return reason;
}

// Lays out the run directory for a situation, with the tag table, the
// settings and what more writes, and takes its fixtures. Empty when the test
// can go on; otherwise why the situation cannot be made here.
std::string LayOut(const Situation& s, RunDir& dir, StartOptions& options,
                  const std::function<void(RunDir&)>& more = {}) {
    std::string why;
    if (!OptionsFor(s, options, why)) return std::string(s.name) + ": " + why + "; ";
    dir.WriteIni();
    if (more) more(dir);
    s.makeDocument(dir);
    dir.MarkFixtures();
    if (!ClosedToOwnUser(dir, s)) return std::string(s.name) + ": the tests' user is not kept out; ";
    return "";
}

TEST(Refusals, AtTheTopTheProgramSaysWhyAndEndsLeavingNothingBehind) {
    std::string skipped;
    for (const auto& s : Situations()) {
        SCOPED_TRACE(s.name);
        RunDir dir;
        StartOptions options;
        const std::string notHere = LayOut(s, dir, options);
        if (!notHere.empty()) {
            skipped += notHere;
            continue;
        }
        ErrorLog errors;
        Velmar v(dir, {s.document}, errors.Into(options));
        ExpectRefused(v, dir, errors, CannotShow(dir.File(s.document), Reason(dir, s)));
        if (!s.kept.empty()) {
            EXPECT_EQ(dir.Read(s.kept), s.keptBytes);
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// The outer document's first line links to the situation's document; the
// page is drawn again as it was, no file is added but the outer level's
// converted file, and the keys still work.
TEST(Refusals, ThroughALinkTheLinkDoesNothingAndThePagerGoesOn) {
    std::string skipped;
    for (const auto& s : Situations()) {
        SCOPED_TRACE(s.name);
        std::string target = s.document;
        for (char& c : target)
            if (c == '/') c = ':';
        const std::string outer = "[[" + target + "|Go]] there\n" + NumberedLines(40, 2);
        RunDir dir;
        StartOptions options;
        const std::string notHere = LayOut(s, dir, options, [&outer](RunDir& d) { d.Write("main.txt", outer); });
        if (!notHere.empty()) {
            skipped += notHere;
            continue;
        }
        std::vector<std::string> shown = LinesOf(outer);
        shown[0] = "Go there";
        const std::string first = PageScreen(shown, 1, StatusAt("Link: " + target, 1, 41));
        const std::string second = PageScreen(shown, 2, StatusAt("main.txt", 2, 41));
        ErrorLog errors;
        Velmar v(dir, {"main.txt"}, errors.Into(options));
        ASSERT_TRUE(v.WaitForPage());
        ASSERT_EQ(v.ScreenWhen(first), first);
        const std::size_t mark = v.Mark();
        v.Key(key::Enter);
        EXPECT_TRUE(v.WritesAfter(mark, kPageDrawn));  // the page is drawn again
        EXPECT_EQ(v.ScreenWhen(first), first);
        auto expected = dir.Fixtures();
        expected.insert("main.txt.ans");
        EXPECT_EQ(dir.Files(), expected);
        v.Key(key::Down);
        EXPECT_EQ(v.ScreenWhen(second), second);
        v.Quit();
        EXPECT_EQ(errors.Text(), "");
        if (!s.kept.empty()) {
            EXPECT_EQ(dir.Read(s.kept), s.keptBytes);
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Symbolic links are followed: a link to a regular file is a document, and
// a help screen.
TEST(Refusals, SymbolicLinksToRegularFilesAreFollowed) {
    RunDir dir;
    dir.Write("real.txt", NumberedLines(30));
    fs::create_symlink("real.txt", dir.File("doc.txt"));
    dir.Write("real.ans", "Help here\r\n");
    fs::create_symlink(dir.File("real.ans"), dir.File("help.ans"));
    dir.Write("velmar.ini", Settings("25", dir.File("help.ans")));
    dir.MarkFixtures();
    Velmar v(dir, {"doc.txt"});
    ASSERT_TRUE(v.WaitForPage());
    const std::string first = PageScreen(LinesOf(NumberedLines(30)), 1, StatusAt("doc.txt", 1, 30));
    ASSERT_EQ(v.ScreenWhen(first), first);
    v.Key(key::CtrlZ);
    EXPECT_TRUE(v.WaitFor("Help here"));
    v.Key("x");
    v.Key(key::Down);
    const std::string second = PageScreen(LinesOf(NumberedLines(30)), 2, StatusAt("doc.txt", 2, 30));
    EXPECT_EQ(v.ScreenWhen(second), second);
    v.Quit();  // status 0, and only the fixtures are left
}

// The help screen is drawn from a regular file only: from anything else
// Ctrl-Z does nothing, not even a redraw.
TEST(Refusals, AHelpScreenThatIsNoRegularFileIsNotShown) {
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
        {"a symbolic link to /dev/zero", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        c.make(dir.File("help.ans"));
        dir.Write("velmar.ini", Settings("25", dir.File("help.ans")));
        dir.Write("d.txt", NumberedLines(100));
        dir.MarkFixtures();
        const auto shown = LinesOf(NumberedLines(100));
        Velmar v(dir, {"d.txt"});
        ASSERT_TRUE(v.WaitForPage());
        const std::string first = PageScreen(shown, 1, StatusAt("d.txt", 1, 100));
        ASSERT_EQ(v.ScreenWhen(first), first);
        EXPECT_EQ(v.Key(key::CtrlZ).find(kPageDrawn), std::string::npos) << "redrawn";
        EXPECT_EQ(v.ScreenWhen(first), first);
        v.Key(key::Down);
        const std::string second = PageScreen(shown, 2, StatusAt("d.txt", 2, 100));
        EXPECT_EQ(v.ScreenWhen(second), second);
        v.Quit();
    }
}

}  // namespace
}  // namespace e2e
