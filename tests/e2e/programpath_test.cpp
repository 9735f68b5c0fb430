// Without /proc (a chroot, a mount namespace without it) the program finds
// its own path from how it was started: its first argument, made absolute
// against the working directory when it holds a "/", else searched in
// PATH; when neither says, it ends at once with one line and status 1.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "tracing.h"

namespace e2e {
namespace {

// The last line of a text, without its line feed.
std::string LastLine(const std::string& text) {
    std::string s = text;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s.substr(s.rfind('\n') == std::string::npos ? 0 : s.rfind('\n') + 1);
}

TEST(ProgramPath, WithoutProcItIsFoundFromHowTheProgramWasStarted) {
    const std::string notHere = StraceMissing();
    if (!notHere.empty()) GTEST_SKIP() << notHere;
    if (Emulated()) GTEST_SKIP() << "the emulator answers for /proc/self/exe itself";
    const struct {
        const char* name;
        std::string argv0;     // "@" stands for the run directory
        bool pathHoldsTheDir;  // PATH leads to the run directory
        bool found;
    } cases[] = {
        {"an absolute path", "@velmar", false, true},
        {"a path against the working directory", "./velmar", false, true},
        {"a name found in PATH", "velmar", true, true},
        {"a name that PATH does not lead to", "velmar", false, false},
        {"no name at all", "", true, false},
    };
    const std::string page = PageScreen(LinesOf(NumberedLines(30)), 1, StatusAt("doc.txt", 1, 30));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        dir.WriteIni();
        dir.Write("doc.txt", NumberedLines(30));
        std::string argv0 = c.argv0;
        if (!argv0.empty() && argv0[0] == '@') argv0 = dir.Path() + argv0.substr(1);
        StartOptions options;
        options.env = {"VELMAR_ARGV0=" + argv0,
                       std::string("PATH=/usr/bin:/bin") + (c.pathHoldsTheDir ? ":" + dir.Path() : "")};
        const Tampered noProc("/proc/self/exe", "readlink,readlinkat", "error=ENOENT");
        // bash, after strace, starts the program (the working directory
        // holds it) under the first argument the case gives.
        const std::vector<std::string> named = {"bash", "-c", "shift; exec -a \"$VELMAR_ARGV0\" ./velmar \"$@\"",
                                                "bash"};
        ErrorLog errors;
        Velmar v(dir, {"doc.txt"}, errors.Into(noProc.Into(options, {}, named)));
        if (c.found) {
            EXPECT_EQ(v.ScreenWhen(page, 20000), page);
            v.Quit();
        } else {
            EXPECT_EQ(v.ExitCode(), 1);
            EXPECT_EQ(TermiosDiff(v.SettingsBefore(), v.SettingsNow()), "");
            EXPECT_EQ(v.Output().find(kPageDrawn), std::string::npos) << "a page was drawn";
            EXPECT_EQ(dir.Files(), dir.Fixtures());
            // A sanitizer may warn before it that it cannot read its name.
            EXPECT_EQ(LastLine(errors.Text()), "velmar: cannot start: the program's own path cannot be found");
        }
        EXPECT_TRUE(noProc.Injected());
    }
}

}  // namespace
}  // namespace e2e
