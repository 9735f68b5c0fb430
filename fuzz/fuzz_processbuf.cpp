// Feeds arbitrary bytes to the page image, once whole and once cut into two
// blocks at a point taken from the input, and checks that both give the same
// image and that the position and line count stay inside the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ansi/xwikiviewer.h"

namespace {

// Blocks of at most 65535 bytes, as ProcessBuf takes them; true once the
// image takes nothing more.
bool FeedAll(TMsgBaseAnsi& img, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const std::uint16_t n = static_cast<std::uint16_t>(size > 65535 ? 65535 : size);
        if (img.ProcessBuf(data, n)) return true;
        data += n;
        size -= n;
    }
    return false;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckInvariants(const TMsgBaseAnsi& img) {
    Check(img.CurX >= 1 && img.CurX <= 80);
    Check(img.CurY >= 1 && img.CurY <= 5000);
    Check(img.Lines >= 1 && img.Lines <= 5000);
    Check(img.Escape <= 2);
    Check(img.PipeCode.Length() <= 1);
    Check(img.GotPipe || img.PipeCode.Empty());
}

bool SameState(const TMsgBaseAnsi& a, const TMsgBaseAnsi& b) {
    return std::memcmp(&a.Data, &b.Data, sizeof a.Data) == 0 && a.Lines == b.Lines &&
           a.CurX == b.CurX && a.CurY == b.CurY && a.Attr == b.Attr && a.Escape == b.Escape &&
           a.Code == b.Code && a.GotPipe == b.GotPipe && a.PipeCode == b.PipeCode &&
           a.SavedX == b.SavedX && a.SavedY == b.SavedY && a.GotAnsi == b.GotAnsi;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto whole = std::make_unique<TMsgBaseAnsi>();
    static auto split = std::make_unique<TMsgBaseAnsi>();
    if (size == 0) return 0;
    const std::size_t cut = data[0] % size;
    ++data;
    --size;

    whole->Clear();
    FeedAll(*whole, data, size);
    CheckInvariants(*whole);

    split->Clear();
    const std::size_t first = cut < size ? cut : size;
    if (!FeedAll(*split, data, first)) FeedAll(*split, data + first, size - first);
    CheckInvariants(*split);
    Check(SameState(*whole, *split));

    // The line operations at the image's current extent.
    Check(whole->GetLineText(whole->Lines).Length() == 80);
    Check(whole->GetLineText(static_cast<std::uint16_t>(whole->Lines + 1)).Empty());
    whole->SetLineColor(static_cast<std::uint16_t>(cut), whole->Lines);
    const std::uint16_t before = whole->Lines;
    whole->RemoveLine(1);
    Check(whole->Lines == before - 1);
    return 0;
}
