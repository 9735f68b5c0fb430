// The terminal as the program found it, at every kind of end: the PC
// character map selected at start is replaced by the normal one again as
// the last bytes written, and the ending signals and crashes leave the
// screen as a normal end does, not the page with the shell's prompt beside
// its status line.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

// What start-up writes: the character map and the colours, then the clear.
const std::string kStartup = "\x1b(U\x1b[0m\x1b[2J\x1b[1;1H";

// How a case ends the program once it runs (and, with a page, once the page
// is drawn).
enum class How { Nothing, Esc, InputEnds, SizeLimit, Signal };

struct End {
    const char* name;
    std::vector<std::string> args;
    How how;
    int signal = 0;
    int code = 0;  // exit status; -1 for any (a crash's, or a sanitizer's)
    // The whole output when set, else its last bytes.
    std::string output;
    std::string tail;
    std::vector<std::string> rows;  // the screen left behind: these rows, the others blank
    unsigned short width = 80, height = 25;
};

const std::string kUsage =
    "Convert a Tembrel/Markup File to .ANS (ANSI)\r\n  Usage:\r\n    velmar <input_file> <output_file>\r\n\r\n";

std::vector<End> Ends() {
    const std::vector<std::string> usageRows = {"Convert a Tembrel/Markup File to .ANS (ANSI)", "  Usage:",
                                                "    velmar <input_file> <output_file>"};
    std::vector<End> ends = {
        {"Esc", {"doc.txt"}, How::Esc, 0, 0, "", std::string(kEndOfPage), {}},
        {"end of input", {"doc.txt"}, How::InputEnds, 0, 0, "", std::string(kEndOfPage), {}},
        {"usage text", {}, How::Nothing, 0, 0, kStartup + kUsage + "\x1b(B", "", usageRows},
        {"missing document", {"absent.txt"}, How::Nothing, 0, 1,
         kStartup + "File doesn't exist. Exiting \r\n\x1b(B", "", {"File doesn't exist. Exiting"}},
        {"small terminal", {"doc.txt"}, How::Nothing, 0, 1, kStartup + "\x1b(B", "", {}, 80, 24},
        // Refused after the settings are read: the map was selected again.
        {"refused document", {"tmp.txt"}, How::Nothing, 0, 1, kStartup + "\x1b(U\x1b[0m\x1b(B", "", {}},
        // The fatal I/O path: what was pending, then the map, then the report
        // on standard error.
        {"fatal I/O error", {"big.txt"}, How::SizeLimit, 0, 1, "", "\x1b(B", {}},
    };
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
        ends.push_back({"end signal", {"doc.txt"}, How::Signal, sig, 128 + sig, "", std::string(kEndOfPage), {}});
    for (int sig : {SIGSEGV, SIGABRT})
        ends.push_back({"crash", {"doc.txt"}, How::Signal, sig, -1, "", std::string(kEndOfPage), {}});
    return ends;
}

TEST(Ends, EveryEndSelectsTheNormalCharacterMapAndSignalsClearAsANormalEnd) {
    for (const End& e : Ends()) {
        SCOPED_TRACE(std::string(e.name) + (e.signal ? " " + std::to_string(e.signal) : ""));
        RunDir dir;
        dir.WriteIni();
        // Its page's last drawn cell was never written (attribute 0): a
        // normal end resets the colours too.
        dir.Write("doc.txt", NumberedLines(100));
        if (e.args == std::vector<std::string>{"tmp.txt"}) dir.Write("tmp.txt", "A working file's name\n");
        // Its word-wrapped copy cannot be written whole under the limit.
        if (e.how == How::SizeLimit) dir.Write("big.txt", NumberedLines(20000, 1, "Line %05d"));
        const ErrorLog errors;  // refusals, the fatal report, a sanitizer's report
        StartOptions options = errors.Into();
        options.cols = e.width;
        options.rows = e.height;
        if (e.how == How::InputEnds) options.input = StartOptions::Input::Fifo;
        if (e.how == How::SizeLimit) options.fileSizeLimit = 64 * 1024;
        Velmar v(dir, e.args, options);
        if (e.how == How::Esc || e.how == How::InputEnds || e.how == How::Signal) {
            ASSERT_TRUE(v.WaitForPage());
            ASSERT_TRUE(v.WaitRow(1, "Line 001"));
        }
        if (e.how == How::Esc) v.Send(key::Esc);
        if (e.how == How::InputEnds) v.CloseInput();
        if (e.how == How::Signal) v.Signal(e.signal);

        const int code = v.ExitCode();
        if (e.code >= 0) {
            EXPECT_EQ(code, e.code);
        } else {
            EXPECT_NE(code, -1);
        }
        if (!e.output.empty()) {
            EXPECT_EQ(v.Output(), e.output);
        } else {
            const std::size_t size = v.Output().size();
            EXPECT_TRUE(EndsWith(v.Output(), e.tail)) << v.Output().substr(size > 60 ? size - 60 : 0);
        }
        std::string screen;
        for (std::size_t y = 0; y < e.height; ++y) screen += Padded(y < e.rows.size() ? e.rows[y] : "", e.width) + "\n";
        EXPECT_EQ(v.ScreenWhen(screen), screen);
        ExpectNormalPen(v);
        EXPECT_EQ(TermiosDiff(v.SettingsBefore(), v.SettingsNow()), "");
        EXPECT_EQ(dir.Files(), dir.Fixtures());
    }
}

}  // namespace
}  // namespace e2e
