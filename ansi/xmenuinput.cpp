#include "ansi/xmenuinput.h"

#include "console/xcrt.h"

namespace {

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kCtrlY = 25;
constexpr std::uint8_t kEsc = 27;

class InputField {
public:
    InputField(const ShortStr& def, const ShortStr& legal, std::uint8_t mask, std::uint8_t field,
               std::uint8_t max)
        : saved_(def.Copy(1, max)), text_(saved_), legal_(legal), mask_(mask), field_(field), max_(max) {}

    ShortStr Run(std::uint8_t attr) {
        std::uint8_t entryAttr = Screen.TextAttr;
        Screen.SetTextAttr(attr);
        start_ = WhereX();
        Redraw();
        std::uint8_t key;
        do {
            key = ReadKey();
            HandleKey(key);
            // Input that has ended brings no Enter or Esc: leave as on Esc.
            if (key == 0 && InputEnded()) key = kEsc;
        } while (!(key == kEsc || (key == kEnter && !text_.Empty())));
        Screen.SetTextAttr(entryAttr);
        Write("\r\n");
        return key == kEsc ? saved_ : text_;
    }

private:
    // What the field shows for the text s: s itself or one mask per byte.
    ShortStr Shown(const ShortStr& s) const { return mask_ ? StrRep(mask_, static_cast<std::uint8_t>(s.Length())) : s; }

    void Redraw() {
        GotoX(start_);
        if (text_.Length() > field_) {
            Write(Shown(text_.Copy(static_cast<std::ptrdiff_t>(text_.Length() - field_ + 1), field_)));
            GotoX(static_cast<std::uint8_t>(start_ + field_));
        } else {
            Write(PadRight(Shown(text_), ' ', field_));
            GotoX(static_cast<std::uint8_t>(start_ + text_.Length()));
        }
    }

    void HandleKey(std::uint8_t key) {
        if (key == 0) {
            ReadKey();  // the scan code of an extended key: ignored with it
        } else if (key == kBackspace && !text_.Empty()) {
            text_.Delete(static_cast<std::ptrdiff_t>(text_.Length()), 1);
            Write("\b \b");
            if (text_.Length() >= field_) Redraw();
        } else if (key == kCtrlY && !text_.Empty()) {
            text_.Clear();
            Redraw();
        } else if (legal_.Pos(key) > 0 && text_.Length() < max_) {
            text_ += key;
            if (text_.Length() > field_) {
                Redraw();
            } else {
                Write(ShortStr() + (mask_ ? mask_ : key));
            }
        }
    }

    ShortStr saved_;
    ShortStr text_;
    ShortStr legal_;
    std::uint8_t mask_;
    std::uint8_t field_;
    std::uint8_t max_;
    std::uint8_t start_ = 1;
};

}  // namespace

ShortStr Input(const ShortStr& Default, const ShortStr& Legal, std::uint8_t Mask, std::uint8_t Field,
               std::uint8_t Max, std::uint8_t Attr) {
    InputField field(Default, Legal, Mask, Field, Max);
    return field.Run(Attr);
}
