#include "app/pipecodes.h"

#include "utils/xstrings.h"

namespace {

// Replace works on a short string, so the text is cut to 255 bytes here.
std::string ReplaceCode(const std::string& s, const ShortStr& code, std::string_view with) {
    return Replace(ShortStr(s), ShortStr("|") + code, ShortStr(with)).str();
}

// Running count of LenStripAnsi, fed one byte at a time: ordinary bytes count
// one each, ESC ... "m" counts one, and the bytes of a sequence still open
// count in full. Several ESC before one "m" collapse into that one column.
class AnsiWidth {
public:
    void Feed(std::uint8_t b) {
        if (open_ == 0) {
            if (b == 27) open_ = 1;
            else ++closed_;
        } else if (b == 'm') {
            ++closed_;
            open_ = 0;
        } else {
            ++open_;
        }
    }
    std::size_t Value() const { return closed_ + open_; }

private:
    std::size_t closed_ = 0;  // columns of finished text
    std::size_t open_ = 0;    // bytes since the first ESC of an unfinished sequence
};

std::string FirstBytes(const std::string& s, std::uint8_t len) { return s.substr(0, len); }

}  // namespace

std::string Pipe2Ans(std::uint8_t B) {
    static const char* const kSequences[24] = {
        "\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m", "\x1b[0;31m", "\x1b[0;35m",
        "\x1b[0;33m", "\x1b[0;37m", "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
        "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m", "\x1b[40m",   "\x1b[44m",
        "\x1b[42m",   "\x1b[46m",   "\x1b[41m",   "\x1b[45m",   "\x1b[43m",   "\x1b[47m",
    };
    return B < 24 ? kSequences[B] : "";
}

bool IsNumber(const std::string& D) {
    // Str2Int's reader tells a number from other text only through the default.
    ShortStr d(D);
    return StrToIntDef(d, 0) == StrToIntDef(d, 1);
}

std::string PipeCodes(std::string S) {
    for (std::size_t p = 0; p < S.size(); ++p) {
        if (S[p] != '|') continue;
        const ShortStr code = Upper(ShortStr(std::string_view(S).substr(p + 1, 2)));
        if (code == "SP") S = ReplaceCode(S, code, " ");
        else if (code == "EQ") S = ReplaceCode(S, code, "=");
        else if (code == "CL") S = ReplaceCode(S, code, "\r\n");
        if (IsNumber(code.str()))
            S = ReplaceCode(S, code, Pipe2Ans(static_cast<std::uint8_t>(Str2Int(code) & 0xFF)));
    }
    return S;
}

std::uint16_t LenStripAnsi(const std::string& S) {
    AnsiWidth w;
    for (char c : S) w.Feed(static_cast<std::uint8_t>(c));
    return static_cast<std::uint16_t>(w.Value());
}

std::string AnsiStrPadR(const std::string& Str, std::uint8_t Len, char Ch) {
    if (LenStripAnsi(Str) > Len) return FirstBytes(Str, Len);
    AnsiWidth w;
    for (char c : Str) w.Feed(static_cast<std::uint8_t>(c));
    std::string r = Str;
    while (w.Value() < Len) {
        r.push_back(Ch);
        w.Feed(static_cast<std::uint8_t>(Ch));
    }
    return r;
}

std::string AnsiStrPadL(const std::string& Str, std::uint8_t Len, char Ch) {
    std::uint16_t n = LenStripAnsi(Str);
    if (n >= Len) return FirstBytes(Str, Len);
    return std::string(Len - n, Ch) + Str;
}

std::string AnsiStrPadC(const std::string& Str, std::uint8_t Len, char Ch) {
    std::uint16_t n = LenStripAnsi(Str);
    if (n > Len) return FirstBytes(Str, Len);
    std::size_t space = static_cast<std::size_t>(Len - n) / 2;
    return std::string(space, Ch) + Str + std::string(Len - n - space, Ch);
}
