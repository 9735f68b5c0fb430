// Memory that runs out in the middle of a conversion or when a pager level
// makes its page image: the program ends through its fatal path (terminal
// restored, working and converted files erased, one report line, status 1),
// not by an uncaught std::bad_alloc. Every allocation of this test program
// that goes through the global operator new is counted by the one below,
// which can be told to fail from a given allocation on. So a class that
// takes its memory past it, and past the new-handler, lets the child carry
// on where it should have ended, and the test fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ansi/xwikiviewer.h"
#include "app/convert.h"
#include "app/settings.h"
#include "app/tags.h"
#include "app/workfiles.h"
#include "console/xcrt.h"
#include "support/pty.h"
#include "support/tempdir.h"

namespace {

// Allocations are counted while Counting is set; from the FailAt-th on (0:
// never) every one fails, as when memory is used up.
bool Counting = false;
long Allocations = 0;
long FailAt = 0;

void* Allocate(std::size_t size) {
    if (size == 0) size = 1;
    for (;;) {
        bool fail = false;
        if (Counting) fail = ++Allocations >= FailAt && FailAt > 0;
        if (void* p = fail ? nullptr : std::malloc(size)) return p;
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* AllocateOrNull(std::size_t size) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// How a child that ran out of memory ended.
struct FatalEnd {
    int exitCode = -1;
    std::string report;        // its standard error
    std::string terminalDiff;  // settings left against those found
};

// Runs body in a child on a terminal with the console started, standard
// error caught; body should not return (3 if it does).
FatalEnd RunOutOfMemory(const std::function<void()>& body) {
    int err[2];
    if (pipe(err) != 0) return {};
    std::fflush(nullptr);
    TerminalChild child([&] {
        dup2(err[1], 2);
        close(err[0]);
        ConsoleStartup();
        body();
        return 3;
    });
    close(err[1]);
    FatalEnd end;
    end.exitCode = child.ExitCode();
    char buf[256];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) end.report.append(buf, static_cast<std::size_t>(n));
    close(err[0]);
    end.terminalDiff = TermiosDiff(child.Settings(), child.InitialSettings());
    return end;
}

void ExpectFatalEnd(const FatalEnd& end) {
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_EQ(end.report, "velmar: out of memory\n");
    EXPECT_EQ(end.terminalDiff, "");
}

TEST(OutOfMemory, AFailedAllocationInAConversionTakesTheFatalPath) {
    TempDir dir;
    StartDir = dir.Path();
    dir.Write("velmar_tags.ini", "[bold]\nstart=<b>\nend=</b>\nrstart=|15\nrend=|07\n"
                                 "[footnote]\nstart=((\nend=))\nrstart=|08\nrend=|07\n");
    Tags.clear();
    LoadTags(dir.File("velmar_tags.ini"));
    std::string doc;
    for (int n = 1; n <= 3000; ++n) doc += "Line <b>" + std::to_string(n) + "</b> with ((note " + std::to_string(n) + "))\n";
    dir.Write("doc.txt", doc);
    const std::string document = dir.File("doc.txt"), converted = document + ".ans";

    // How many allocations a whole conversion makes, so that the failure
    // below comes in the middle of one.
    {
        std::vector<std::uint16_t> tabs{0};
        std::vector<TLink> links{TLink{}};
        Allocations = 0;
        Counting = true;
        MakeFile(document, tabs, links);
        Counting = false;
    }
    const long whole = Allocations;
    ASSERT_GT(whole, 3000) << "the conversion allocates for its footnotes";
    std::filesystem::remove(converted);

    ExpectFatalEnd(RunOutOfMemory([&] {
        // As a pager level holds it while it shows the document.
        TFileEraseGuard level(converted);
        std::vector<std::uint16_t> tabs{0};
        std::vector<TLink> links{TLink{}};
        Allocations = 0;
        FailAt = whole / 2;
        Counting = true;
        MakeFile(document, tabs, links);
    }));
    for (const char* name : {"tmp.txt", "footnotes.txt", "doc.txt.ans"})
        EXPECT_FALSE(std::filesystem::exists(dir.File(name))) << name;
}

// The page image is the largest allocation of a pager level, made once per
// level: its failure ends the program like any other.
TEST(OutOfMemory, AFailedPageImageTakesTheFatalPath) {
    ExpectFatalEnd(RunOutOfMemory([] {
        Allocations = 0;
        FailAt = 1;
        Counting = true;
        auto image = std::make_unique<TMsgBaseAnsi>(nullptr, false);
    }));
}

}  // namespace
