// Runs a fresh output object in a child process whose descriptor 1 keeps
// write boundaries, and brings back the writes and the object's state.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console/console_output.h"
#include "support/pty.h"

// The object's model of the screen, as the child reports it.
struct OutputState {
    std::uint8_t TextAttr = 0;
    std::uint8_t CursorX = 0;
    std::uint8_t CursorY = 0;
    TConsoleScreenRec Buffer{};

    // Characters of shadow row Y, columns From..To.
    std::string Row(int Y, int From = 1, int To = 80) const {
        std::string s;
        for (int x = From; x <= To; ++x) s += static_cast<char>(Buffer[Y][x].UnicodeChar);
        return s;
    }
};

inline std::string EncodeState(const TOutput& s) {
    OutputState st;
    st.TextAttr = s.TextAttr;
    st.CursorX = s.CursorX;
    st.CursorY = s.CursorY;
    st.Buffer = s.Buffer;
    return std::string(reinterpret_cast<const char*>(&st), sizeof st);
}

struct OutputRun {
    std::vector<std::string> Writes;  // the writes after the two of creation
    OutputState State;                // state when the body returned
    std::string Extra;                // what the body returned
    int ExitCode = -1;
};

// Body runs on the object; what it returns comes back in Extra. The object
// is destroyed after the state is taken, so a final flush shows as the last
// write.
inline OutputRun RunOutput(const std::function<std::string(TOutput&)>& body, bool active = true) {
    TerminalChild child(
        [&] {
            TOutput screen(active);
            const std::string extra = body(screen);
            TerminalChild::Report(EncodeState(screen));
            TerminalChild::Report(extra);
            return 0;
        },
        {TerminalChild::Mode::Packets});
    OutputRun run;
    run.ExitCode = child.ExitCode();
    const std::string& rep = child.Reports();
    if (rep.size() >= sizeof(OutputState)) {
        std::memcpy(&run.State, rep.data(), sizeof(OutputState));
        run.Extra = rep.substr(sizeof(OutputState));
    }
    const auto& m = child.Messages();
    const std::size_t skip = active ? 2 : 1;
    if (m.size() > skip) run.Writes.assign(m.begin() + static_cast<std::ptrdiff_t>(skip), m.end());
    return run;
}

inline const std::string Esc = "\x1b";
