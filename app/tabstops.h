// The conversion's tab stops in one pass over the line. Used
// by the conversion alone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace tabstops {

// Each "|TB" (in that case only) becomes blanks up to the next position that
// is a multiple of 4, with the result of the rule as first written: find the
// first "|TB" from the line's start; delete its 3 bytes at 1-based position
// L; insert blanks up to the smallest multiple of 4 not below L (none when L
// is one); again until none is left. Positions have no bound. A deletion
// that inserts nothing can join bytes into a new "|TB" ("xx||TBTB" becomes
// "xx|TB", then "xx "), and that one is expanded too.
//
// One pass gives the same. The bytes written so far never hold a "|TB":
// each is taken out as soon as its last byte is written. So in the line the
// rule sees, the written bytes followed by the unread rest, the first "|TB"
// is the one that the next byte written completes, and the pass expands it
// at the position where the rule would. Blanks are no part of a "|TB", so
// the bytes before an expansion can join with later ones only when it
// inserted none. The rule never lengthens the line (3 bytes give way to 3
// blanks at most), so the pass writes into the line itself, never beyond
// the byte it reads.
//
// Returns the position from which the line was rewritten to its end, the
// lowest of its expanded "|TB"s: the first one in the line, or up to two
// bytes before it when that one's removal made a new one. Npos when the line
// held none and is unchanged.
inline std::size_t Expand(std::string& line) {
    const std::size_t first = line.find("|TB");
    if (first == std::string::npos) return first;
    char* const s = line.data();
    const std::size_t size = line.size();
    std::size_t w = first;  // the bytes written
    std::size_t lowest = first;
    for (std::size_t r = first; r < size; ++r) {
        const char c = s[r];
        s[w++] = c;
        if (c == 'B' && w >= 3 && s[w - 2] == 'T' && s[w - 3] == '|') {
            w -= 3;
            lowest = std::min(lowest, w);
            const std::size_t blanks = (4 - (w + 1) % 4) % 4;  // L is w + 1
            std::memset(s + w, ' ', blanks);
            w += blanks;
        }
    }
    line.resize(w);
    return lowest;
}

}  // namespace tabstops
