// The working files (tmp.txt, footnotes.txt) and the converted file in a
// directory that every user may write: a name planted there, a symbolic or
// hard link, never leads the writing into another file; each file is made
// afresh with mode 0600; a left-over file this user cannot write is erased;
// and a file that cannot be made (planted again, or refused by the system)
// is a refusal of the document: at the top one line and status 1, through
// a link the link does nothing.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"
#include "tracing.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// A document with a footnote, so that a conversion makes all three files,
// and the page it gives.
const std::string kDoc = "Top line((a note))\n" + NumberedLines(30, 2);

std::string DocPage() {
    std::vector<std::string> shown = LinesOf(kDoc);
    shown[0] = "Top line1";
    shown.push_back("");
    shown.push_back("1) a note");
    return PageScreen(shown, 1, StatusAt("doc.txt", 1, static_cast<int>(shown.size())));
}

// A document whose first line links to doc.txt, and what its page shows.
struct LinkPage {
    std::string document = "[[doc.txt|Go]] there\n" + NumberedLines(40, 2);
    std::string Screen(int top) const {
        std::vector<std::string> shown = LinesOf(document);
        shown[0] = "Go there";
        return PageScreen(shown, top, StatusAt(top == 1 ? "Link: doc.txt" : "main.txt", top, 41));
    }
};

// Enter on the link does nothing: the page is drawn again as it was, and
// Down still moves it.
void ExpectLinkDoesNothing(Velmar& v, const LinkPage& page) {
    const std::size_t mark = v.Mark();
    v.Key(key::Enter);
    EXPECT_TRUE(v.WritesAfter(mark, kPageDrawn));
    EXPECT_EQ(v.ScreenWhen(page.Screen(1)), page.Screen(1));
    v.Key(key::Down);
    EXPECT_EQ(v.ScreenWhen(page.Screen(2)), page.Screen(2));
}

const char* const kNames[] = {"tmp.txt", "footnotes.txt", "doc.txt.ans"};

const std::string kVictimBytes = "Another user's file\n";

// What a refusal left: status 1, the terminal as before, no page drawn,
// the fixtures and the names given, and exactly stderrText on standard
// error.
void ExpectRefusedLeaving(Velmar& v, const RunDir& dir, const ErrorLog& errors, const std::string& stderrText,
                          const std::set<std::string>& more = {}) {
    EXPECT_EQ(v.ExitCode(), 1);
    EXPECT_EQ(TermiosDiff(v.SettingsBefore(), v.SettingsNow()), "");
    EXPECT_EQ(v.Output().find(kPageDrawn), std::string::npos) << "a page was drawn";
    auto left = dir.Fixtures();
    left.insert(more.begin(), more.end());
    EXPECT_EQ(dir.Files(), left);
    EXPECT_EQ(errors.Text(), stderrText);
}

// ---- Planted names ---------------------------------------------------------------

// A link planted at each name before the run: a symbolic link to an existing
// file outside the directory, one to a file that does not exist, or a hard
// link to the existing one. A working file's name is erased and made
// afresh, so is a converted name that is a hard link; a converted name that
// is a symbolic link is refused. The file outside keeps its bytes, and the
// missing one is never created.
TEST(PlantedNames, NoLinkLeadsTheWritingElsewhere) {
    enum class Kind { ToAFile, Dangling, HardLink };
    const struct {
        const char* name;
        Kind kind;
    } kinds[] = {{"a symbolic link to a file", Kind::ToAFile},
                 {"a dangling symbolic link", Kind::Dangling},
                 {"a hard link to a file", Kind::HardLink}};
    for (const char* name : kNames) {
        for (const auto& k : kinds) {
            SCOPED_TRACE(std::string(name) + ": " + k.name);
            RunDir dir;
            dir.WriteIni();
            dir.Write("doc.txt", kDoc);
            TempDir outside;
            outside.Write("victim", kVictimBytes);
            if (k.kind == Kind::HardLink) {
                fs::create_hard_link(outside.File("victim"), dir.File(name));
            } else {
                fs::create_symlink(outside.File(k.kind == Kind::Dangling ? "never" : "victim"), dir.File(name));
            }
            dir.MarkFixtures();
            ErrorLog errors;
            Velmar v(dir, {"doc.txt"}, errors.Into());
            const bool refused = std::string(name) == "doc.txt.ans" && k.kind != Kind::HardLink;
            if (refused) {
                ExpectRefused(v, dir, errors,
                              CannotShow(dir.File("doc.txt"),
                                         "its converted file " + dir.File("doc.txt.ans") + " is a symbolic link"));
            } else {
                EXPECT_EQ(v.ScreenWhen(DocPage(), 20000), DocPage());
                v.Key(key::Esc);
                EXPECT_EQ(v.ExitCode(), 0);
                auto left = dir.Fixtures();
                left.erase(name);
                EXPECT_EQ(dir.Files(), left);
                EXPECT_EQ(errors.Text(), "");
            }
            EXPECT_EQ(outside.Read("victim"), kVictimBytes);
            EXPECT_FALSE(fs::exists(fs::symlink_status(outside.File("never"))));
        }
    }
}

// The run is held right after it has erased a name; a link to a file
// outside is planted there again before it goes on. It refuses the
// document instead of following the link.
TEST(PlantedNames, ANamePutThereAgainIsARefusal) {
    const std::string notHere = StraceMissing();
    if (!notHere.empty()) GTEST_SKIP() << notHere;
    const struct {
        const char* name;
        int erasure;  // which erasure of the name is the one before its making
        const char* what;
    } cases[] = {
        {"tmp.txt", 1, "the working file"},
        // The first is that of a collection left by an interrupted run.
        {"footnotes.txt", 2, "the working file"},
        {"doc.txt.ans", 1, "its converted file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        dir.WriteIni();
        dir.Write("doc.txt", kDoc);
        TempDir outside;
        outside.Write("victim", kVictimBytes);
        const Tampered held(dir.File(c.name), "unlink,unlinkat", "signal=SIGSTOP:when=" + std::to_string(c.erasure));
        ErrorLog errors;
        Velmar v(dir, {"doc.txt"}, errors.Into(held.Into()));
        const pid_t pid = held.Stopped(v);
        ASSERT_NE(pid, 0) << "the run was not held after the erasure";
        fs::create_symlink(outside.File("victim"), dir.File(c.name));
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
        ExpectRefusedLeaving(v, dir, errors,
                             CannotShow(dir.File("doc.txt"), std::string(c.what) + " " + dir.File(c.name) +
                                                                 " cannot be created: File exists"),
                             {c.name});
        EXPECT_EQ(outside.Read("victim"), kVictimBytes);
    }
}

// ---- Modes ------------------------------------------------------------------------

// A private document converted under the umask 0: the run is held once all
// three files exist (right after it has made the footnote collection), and
// none of them may be read by another user.
TEST(WorkFiles, AreMadeWithModeSixHundred) {
    const std::string notHere = StraceMissing();
    if (!notHere.empty()) GTEST_SKIP() << notHere;
    RunDir dir;
    dir.WriteIni();
    dir.Write("doc.txt", kDoc);
    fs::permissions(dir.File("doc.txt"), static_cast<fs::perms>(0600));
    const Tampered held(dir.File("footnotes.txt"), "openat", "signal=SIGSTOP:when=1");
    Velmar v(dir, {"doc.txt"}, held.Into({}, kUmaskZero));
    const pid_t pid = held.Stopped(v);
    ASSERT_NE(pid, 0) << "the run was not held after making the collection";
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(::lstat(dir.File(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    EXPECT_EQ(v.ScreenWhen(DocPage(), 20000), DocPage());
    v.Quit();
}

// ---- Files that cannot be made -----------------------------------------------------

// Another run, killed, left a word-wrapped copy that this user cannot write:
// it is erased, and the document is shown.
TEST(WorkFiles, ALeftOverCopyThatCannotBeWrittenIsErased) {
    std::string why;
    StartOptions options;
    options.user = UnprivilegedUser(why);
    if (!options.user) GTEST_SKIP() << why;
    RunDir dir;
    dir.WriteIni();
    dir.Write("doc.txt", kDoc);
    dir.Write("tmp.txt", "Left over by another run\n");
    fs::permissions(dir.File("tmp.txt"), static_cast<fs::perms>(0444));
    dir.MarkFixtures();
    Velmar v(dir, {"doc.txt"}, options);
    EXPECT_EQ(v.ScreenWhen(DocPage(), 20000), DocPage());
    v.Key(key::Esc);
    EXPECT_EQ(v.ExitCode(), 0);
    auto left = dir.Fixtures();
    left.erase("tmp.txt");
    EXPECT_EQ(dir.Files(), left);
}

// Each file's making fails as in a directory turned read-only (EACCES), at
// the top or through a link once the outer page is shown: the document is
// refused and nothing of its conversion is left.
TEST(WorkFiles, ThatCannotBeMadeAreARefusal) {
    const std::string notHere = StraceMissing();
    if (!notHere.empty()) GTEST_SKIP() << notHere;
    const struct {
        const char* name;
        const char* what;
        int atTheTop;      // which opening of the name is its making, at the top
        int throughALink;  // and after the outer document's conversion
    } cases[] = {
        {"tmp.txt", "the working file", 1, 2},
        {"footnotes.txt", "the working file", 1, 1},
        // The first opening is that of the lock tried on a file left there.
        {"doc.txt.ans", "its converted file", 2, 2},
    };
    const LinkPage page;
    for (const auto& c : cases) {
        for (const bool throughLink : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (throughLink ? " through a link" : " at the top"));
            RunDir dir;
            dir.WriteIni();
            dir.Write("doc.txt", kDoc);
            dir.Write("main.txt", page.document);
            const int opening = throughLink ? c.throughALink : c.atTheTop;
            const Tampered failing(dir.File(c.name), "openat", "error=EACCES:when=" + std::to_string(opening));
            ErrorLog errors;
            Velmar v(dir, {throughLink ? "main.txt" : "doc.txt"}, errors.Into(failing.Into()));
            if (throughLink) {
                ASSERT_EQ(v.ScreenWhen(page.Screen(1), 20000), page.Screen(1));
                ExpectLinkDoesNothing(v, page);
                v.Quit();
                EXPECT_EQ(errors.Text(), "");
            } else {
                ExpectRefused(v, dir, errors,
                              CannotShow(dir.File("doc.txt"), std::string(c.what) + " " + dir.File(c.name) +
                                                                  " cannot be created: Permission denied"));
            }
            EXPECT_TRUE(failing.Injected());
        }
    }
}

}  // namespace
}  // namespace e2e
