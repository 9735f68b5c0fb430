/*
 * Provides line editors and prompts that read keys through NextKey and draw with the console
 * layer. Input edits a text only at its end, scrolling the field's view. GetStr edits anywhere in
 * the text and scrolls a window over it. GetNum, GetYN, GetChar, GetEnter and OneKey build simpler
 * prompts on the same key source. The editors and prompts share the unit globals: Attr, FillAttr
 * and FillChar set how fields are drawn, LoChars and HiChars list the keys that end an editor, and
 * ExitCode and Changed report the ending key and whether the value moved from its start.
 */
#include "ansi/xmenuinput.h"

#include <algorithm>

#include "console/keycodes.h"
#include "console/xcrt.h"

namespace {

// One Input call; text_ only grows or shrinks at its end, so the screen cursor always sits after
// the last shown byte.
class InputField {
public:
    InputField(const ShortStr& def, const ShortStr& legal, std::uint8_t mask, std::uint8_t field,
               std::uint8_t max)
        : saved_(def.Copy(1, max)), text_(saved_), legal_(legal), mask_(mask), field_(field), max_(max) {}

    // Esc and the end of input both give back saved_, the default cut to max. Enter ends only when
    // the text is not empty. The entry attribute is restored and a line break is written on either
    // exit.
    ShortStr Run(std::uint8_t attr) {
        std::uint8_t entryAttr = Screen.TextAttr;
        Screen.SetTextAttr(attr);
        start_ = WhereX();
        Redraw();
        bool escaped = false;
        for (;;) {
            const TKey key = NextKey();
            // Input that has ended brings no Enter or Esc: leave as on Esc.
            if (key.IsEnd()) {
                escaped = true;
                break;
            }
            if (key.IsExtended()) continue;  // ignored as a whole
            HandleKey(key.Code);
            if (key.Code == kEsc) {
                escaped = true;
                break;
            }
            if (key.Code == kEnter && !text_.Empty()) break;
        }
        Screen.SetTextAttr(entryAttr);
        Write("\r\n");
        return escaped ? saved_ : text_;
    }

private:
    // What the field shows for the text s: s itself or one mask per byte.
    ShortStr Shown(const ShortStr& s) const { return mask_ ? StrRep(mask_, static_cast<std::uint8_t>(s.Length())) : s; }

    // A text longer than the field shows only its last field_ bytes (length 12, field 10: bytes
    // 3..12), with the cursor one column past them. A shorter text is padded with blanks so that
    // bytes from a longer earlier draw are wiped.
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

    // Every key comes here, Esc and Enter too, before Run tests them. A byte is taken only if it
    // appears in legal_, so an empty legal_ takes nothing. After a backspace, a text still at
    // least field_ long is redrawn so that its hidden head scrolls back into view.
    void HandleKey(std::uint8_t key) {
        if (key == kBackspace && !text_.Empty()) {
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

    // The default cut to max_, which Esc returns.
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

// ---- Field editors and prompts ----------------------------------------------

FixedStr<80> LoChars = "\r";
// The scan codes of extended keys that end an editor; LoChars does the same for plain keys, and
// Enter ends GetStr only because it is in LoChars.
FixedStr<80> HiChars;
std::uint8_t ExitCode = 0;
std::uint8_t Attr = 31;
std::uint8_t FillAttr = 23;
std::uint8_t FillChar = 176;
// Set to false on entry, and at the end to whether the returned value differs from the starting
// one.
bool Changed = false;

namespace {

// A screen column from editor arithmetic; the console clamps it further.
std::uint8_t Column(int col) { return static_cast<std::uint8_t>(std::clamp(col, 0, 255)); }

// Clamped like Column, so a negative count draws nothing.
ShortStr Repeat(std::uint8_t ch, int count) { return StrRep(ch, static_cast<std::uint8_t>(std::clamp(count, 0, 255))); }

// One GetStr call: the text T, the cursor's place P in it, the first shown
// place S and the cursor's column in the field C = P - S + 1, all from 1.
class FieldEditor {
public:
    FieldEditor(std::uint8_t x, std::uint8_t y, std::uint8_t field, std::uint8_t max, std::uint8_t mode,
                const MyString& def)
        : x_(x), y_(y), field_(field), max_(max), mode_(mode), default_(def), text_(def) {}

    // The cursor starts after the last character. The end of input ends as Esc would, but returns
    // the edited text, not the default.
    MyString Run() {
        Changed = false;
        MoveToEnd();
        GotoXY(x_, y_);
        Screen.SetTextAttr(Attr);
        Redraw();
        for (;;) {
            const TKey key = NextKey();
            if (key.IsEnd()) return Finish(kEsc);
            if (key.IsExtended() ? Extended(key.Code) : Plain(key.Code)) return Finish(key.Code);
        }
    }

private:
    int Len() const { return static_cast<int>(text_.Length()); }
    // The place after the last character holds no character, and no blank.
    bool BlankAt(int pos) const { return pos <= Len() && text_.At(pos) == kSpace; }

    // ExitCode is the key that ended the editor, even one that typed nothing.
    MyString Finish(std::uint8_t exitKey) {
        ExitCode = exitKey;
        Changed = text_ != default_;
        return text_;
    }

    // Length 15, field 10: p 16, s 6, c 11, one column past the field. Length 5: p 6, s 1, c 6.
    void MoveToEnd() {
        p_ = Len() + 1;
        s_ = std::max(Len() - field_ + 1, 1);
        c_ = p_ - s_ + 1;
    }

    void PlaceCursor() { GotoXY(Column(x_ + c_ - 1), y_); }

    void Redraw() {
        const ShortStr shown = text_.Copy(s_, field_);
        const int shownLen = static_cast<int>(shown.Length());
        WriteXY(x_, y_, Attr, shown);
        WriteXY(Column(x_ + shownLen), y_, FillAttr, Repeat(FillChar, field_ - shownLen));
        GotoXY(Column(x_ + c_ - 1), WhereY());
    }

    // Rewrites only the field from the cursor on, starting from text place p_. It relies on the
    // screen cursor standing at column x_ + c_ - 1, then puts it back there.
    void RedrawPart() {
        const int room = field_ - c_ + 1;
        const ShortStr shown = text_.Copy(p_, room);
        const int shownLen = static_cast<int>(shown.Length());
        const std::uint8_t here = WhereX();
        WriteXY(here, y_, Attr, shown);
        WriteXY(Column(here + shownLen), y_, FillAttr, Repeat(FillChar, room - shownLen));
        PlaceCursor();
    }

    void ScrollLeft() {
        if (s_ <= 1) return;
        --s_;
        c_ = p_ - s_ + 1;
        Redraw();
    }

    // s_ stops at the text's length and at max_, but c_ is recomputed either way, which keeps c_ =
    // p_ - s_ + 1.
    void ScrollRight() {
        if (s_ + 1 <= Len() && s_ + 1 <= max_) ++s_;
        c_ = p_ - s_ + 1;
        Redraw();
    }

    // Scrolling first leaves c_ at 2, so the decrements land on column 1 with the view moved one
    // place left. StepRight does the same at the right edge.
    void StepLeft() {
        if (c_ == 1) ScrollLeft();
        --p_;
        --c_;
    }

    void StepRight() {
        if (c_ == field_ && p_ < Len()) ScrollRight();
        ++p_;
        ++c_;
    }

    // With a field as wide as max_, nothing scrolls. The inserted byte is drawn after any tail,
    // and the tail is drawn from the same column before it.
    void AddChar(std::uint8_t ch) {
        // The text holds at most 80 characters, whatever Max says.
        if (Len() >= std::min<int>(max_, MyString::Capacity)) return;
        if (c_ >= field_ && field_ != max_) ScrollRight();
        text_.Insert(std::string_view(reinterpret_cast<const char*>(&ch), 1), p_);
        if (Len() > p_) RedrawPart();
        ++p_;
        ++c_;
        WriteXY(WhereX(), WhereY(), Attr, ShortStr() + ch);
        PlaceCursor();
    }

    // A typed character, taken or refused by the mode.
    void Type(std::uint8_t ch) {
        switch (mode_) {
            case 0:
                if (IsDigit(ch) || ch == '-') AddChar(ch);
                break;
            case 1: AddChar(ch); break;
            case 2: AddChar(UpCase(ch)); break;
            // Typing 1,2,3,4 at places 1,2,4,5 gives "12/34/". A digit typed at place 3 or 6,
            // where a "/" belongs, is put after a new "/".
            case 3:
                if (!IsDigit(ch)) break;
                // Date mask: "/" follows the second and fourth digit.
                if (p_ == 2 || p_ == 5) {
                    AddChar(ch);
                    AddChar('/');
                } else if (p_ == 3 || p_ == 6) {
                    AddChar('/');
                    AddChar(ch);
                } else {
                    AddChar(ch);
                }
                break;
            default: break;
        }
    }

    // In "ab cd" with the cursor after "d" (p 6), it steps back to the blank at 3 and then one
    // place forward, ending on "c" at 4. A cursor on or just after a blank first crosses the
    // blanks.
    void WordLeft() {
        if (p_ > 1 && (BlankAt(p_) || BlankAt(p_ - 1))) {
            StepLeft();
            while (p_ > 1 && BlankAt(p_)) StepLeft();
        }
        while (p_ > 1 && !BlankAt(p_)) StepLeft();
        if (p_ > 1) {
            ++p_;
            ++c_;
        }
        Redraw();
    }

    // Stops just after the first blank it passes, or at the place after the last character. The
    // view redraws only through any scroll on the way.
    void WordRight() {
        while (p_ <= Len()) {
            StepRight();
            if (BlankAt(p_)) {
                StepRight();
                break;
            }
        }
        PlaceCursor();
    }

    // An extended key; true when it ends the editor.
    bool Extended(std::uint8_t scan) {
        switch (scan) {
            case kHome:
                if (p_ > 1) {
                    p_ = s_ = c_ = 1;
                    Redraw();
                }
                return false;
            case kLeft:
                if (p_ > 1) {
                    StepLeft();
                    PlaceCursor();
                }
                return false;
            case kRight:
                if (p_ <= Len()) {
                    StepRight();
                    PlaceCursor();
                }
                return false;
            case kEnd:
                MoveToEnd();
                Redraw();
                return false;
            // Deletes the character under the cursor; at the place after the last character there
            // is none, so nothing happens.
            case kDelete:
                if (p_ <= Len()) {
                    text_.Delete(p_, 1);
                    RedrawPart();
                }
                return false;
            case kCtrlLeft: WordLeft(); return false;
            case kCtrlRight: WordRight(); return false;
            default: return HiChars.Pos(scan) > 0;
        }
    }

    // A plain key; true when it ends the editor.
    bool Plain(std::uint8_t key) {
        // At column 1 the view scrolls left one place, which redraws the whole field and keeps the
        // cursor in column 1.
        if (key == kBackspace) {
            if (p_ > 1) {
                --p_;
                text_.Delete(p_, 1);
                if (c_ == 1) {
                    ScrollLeft();
                } else {
                    --c_;
                    PlaceCursor();
                    RedrawPart();
                }
            }
            return false;
        }
        if (key == kCtrlY) {
            text_.Clear();
            p_ = s_ = c_ = 1;
            Redraw();
            return false;
        }
        // Control bytes and 255 are never typed; they end the editor only when LoChars holds them.
        if (key >= 32 && key <= 254) {
            Type(key);
            return false;
        }
        return LoChars.Pos(key) > 0;
    }

    const std::uint8_t x_, y_;
    const int field_, max_;
    const std::uint8_t mode_;
    const MyString default_;
    MyString text_;
    // Places run from 1, and c_ = p_ - s_ + 1 holds after every step; p_ may be Len() + 1.
    int p_ = 1, s_ = 1, c_ = 1;
};

}  // namespace

MyString GetStr(std::uint8_t X, std::uint8_t Y, std::uint8_t Field, std::uint8_t Max, std::uint8_t Mode,
                const MyString& Default) {
    FieldEditor editor(X, Y, Field, Max, Mode, Default);
    return editor.Run();
}

// Mode 0 allows digits and "-" anywhere. The parsed value is then clamped, so 500 with High 100
// gives 100.
std::int32_t GetNum(std::uint8_t X, std::uint8_t Y, std::uint8_t Field, std::uint8_t Max, std::int32_t Low,
                    std::int32_t High, std::int32_t Start) {
    std::int32_t value = Str2Int(GetStr(X, Y, Field, Max, 0, Int2Str(Start)));
    if (value < Low) value = Low;
    if (value > High) value = High;
    return value;
}

// Enter and Space toggle, so Enter never ends this prompt. It ends only on a listed key or the end
// of input, and ExitCode keeps that key.
bool GetYN(std::uint8_t X, std::uint8_t Y, bool Start) {
    ExitCode = 0;
    Changed = false;
    GotoXY(X, Y);
    bool value = Start;
    for (;;) {
        WriteXY(X, Y, Attr, defaultYS[value]);
        const TKey key = NextKey();
        if (key.IsEnd()) {
            ExitCode = kEsc;
            break;
        }
        if (key.IsExtended()) {
            if (HiChars.Pos(key.Code) > 0) {
                ExitCode = key.Code;
                break;
            }
        } else if (key.Code == kEnter || key.Code == kSpace) {
            value = !value;  // Enter toggles even when LoChars holds it
        } else if (LoChars.Pos(key.Code) > 0) {
            ExitCode = key.Code;
            break;
        }
    }
    Changed = value != Start;
    return value;
}

// Only Enter or the end of input ends this prompt; Left, Right and Space toggle. ExitCode stays 0
// on Enter, and LoChars and HiChars play no part.
bool GetYN(std::uint8_t X, std::uint8_t Y, std::uint8_t ChosenAttr, std::uint8_t LineAttr, bool Start) {
    ExitCode = 0;
    Changed = false;
    GotoXY(X, Y);
    bool value = Start;
    for (;;) {
        WriteXY(X, Y, LineAttr, "YesNo ");
        if (value) {
            WriteXY(X, Y, ChosenAttr, "Yes");
        } else {
            WriteXY(Column(X + 3), Y, ChosenAttr, "No ");
        }
        const TKey key = NextKey();
        if (key.IsEnd()) {
            ExitCode = kEsc;
            break;
        }
        if (key.IsExtended()) {
            if (key.Code == kLeft || key.Code == kRight) value = !value;
        } else if (key.Code == kEnter) {
            break;
        } else if (key.Code == kSpace) {
            value = !value;
        }
    }
    Changed = value != Start;
    return value;
}

// Each printable key replaces the shown character until a LoChars or HiChars key ends the prompt.
// Esc brings back Start first, and ends the prompt only if LoChars holds it.
std::uint8_t GetChar(std::uint8_t X, std::uint8_t Y, std::uint8_t Start) {
    ExitCode = 0;
    Changed = false;
    std::uint8_t value = Start;
    GotoXY(X, Y);
    for (;;) {
        WriteXY(X, Y, Attr, ShortStr() + value);
        const TKey key = NextKey();
        if (key.IsEnd()) {
            value = Start;
            ExitCode = kEsc;
            break;
        }
        if (key.IsExtended()) {
            if (HiChars.Pos(key.Code) > 0) {
                ExitCode = key.Code;
                break;
            }
            continue;
        }
        if (key.Code == kEsc) value = Start;
        if (LoChars.Pos(key.Code) > 0) {
            ExitCode = key.Code;
            break;
        }
        if (key.Code >= 32) value = key.Code;
    }
    Changed = value != Start;
    return value;
}

// True only for a plain Enter. With the default LoChars, Enter also sets ExitCode to Enter through
// the list test.
bool GetEnter(std::uint8_t X, std::uint8_t Y, std::uint8_t Width, const MyString& Text) {
    ExitCode = 0;
    Changed = false;
    WriteXY(X, Y, Attr, StrPadR(ShortStr(Text), Width, ' '));
    GotoXY(X, Y);
    bool enter = false;
    for (;;) {
        const TKey key = NextKey();
        if (key.IsEnd()) {
            enter = false;
            ExitCode = kEsc;
            break;
        }
        enter = key.IsPlain(kEnter);
        if ((key.IsExtended() ? HiChars : LoChars).Pos(key.Code) > 0) {
            ExitCode = key.Code;
            break;
        }
        if (enter) break;
    }
    Changed = enter;
    return enter;
}

// Keys are compared upper-cased, so "y" matches a "Y" in Keys. The end of input returns Esc
// without echo; Echo writes the chosen code and a line break.
std::uint8_t OneKey(const ShortStr& Keys, bool Echo) {
    const auto accept = [Echo](std::uint8_t k) {
        if (Echo) WriteLn(ShortStr() + k);
        return k;
    };
    for (;;) {
        const TKey key = NextKey();
        if (key.IsEnd()) return kEsc;
        // An extended key counts as its two key codes: 0, then the scan code.
        if (key.IsExtended() && Keys.Pos(0) > 0) return accept(0);
        const std::uint8_t k = UpCase(key.Code);
        if (Keys.Pos(k) > 0) return accept(k);
    }
}
