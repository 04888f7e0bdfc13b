/*
 * Decodes UTF-8 to code points and back, sorts code points into classes, and edits decoded lines
 * in place with one function for each convention. FitPunctuationToChinese is the centre: it
 * gathers the Neighbours of each character and offers them to the small per-character rules. The
 * other editing steps scan the line themselves. The steps build on each other's output, and the
 * caller sets their order.
 */
#include "ocrd/text/Text.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "base/Str.h"

namespace varn::ocrd {

// Needs i < s.size(), and moves i by at least one byte, so decoding loops end. A lead byte whose
// sequence is cut short or broken yields its own value and moves i by one, so the bytes after it
// are read afresh.
char32_t NextCodePoint(std::string_view s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    if (b < 0x80 || i + extra >= s.size()) {
        ++i;
        return b;
    }
    // The mask keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 further bytes. For 页
    // (E9 A1 B5) that is 9, then 0x261, then 0x9875.
    char32_t cp = b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return b;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    i += extra + 1;
    return cp;
}

std::u32string DecodeUtf8(std::string_view utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) out += NextCodePoint(utf8, i);
    return out;
}

std::string EncodeUtf8(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) varn::AppendUtf8(out, c);
    return out;
}

// Wider than IsIdeograph, with kana and punctuation in it. Hangul syllables fall outside, so
// TidyLine keeps the spaces between Korean words.
bool IsCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF)     // radicals, CJK punctuation, kana, ideographs
           || (c >= 0xF900 && c <= 0xFAFF)  // compatibility ideographs
           || (c >= 0xFE30 && c <= 0xFE4F)  // vertical and compatibility forms
           || (c >= 0xFF00 && c <= 0xFFEF)  // full-width forms
           || (c >= 0x20000 && c <= 0x3FFFF);
}

bool IsIdeograph(char32_t c) {
    return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// The gaps in the full-width block are its digits and letters, which are no punctuation. The curly
// quotes and the ellipsis count as wide although Latin text uses them too.
bool IsWidePunctuation(char32_t c) {
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) ||
           (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65) || c == U'\u201C' || c == U'\u201D' ||
           c == U'\u2018' || c == U'\u2019' || c == U'\u2026';
}

bool IsClosingMark(char32_t c) {
    return std::u32string_view(U"\u201D\u2019\uFF09\u300B\u300D\u300F\u3011\u3009").find(c) !=
           std::u32string_view::npos;
}

bool IsLineStartForbidden(char32_t c) {
    return IsClosingMark(c) ||
           std::u32string_view(U"\uFF0C\u3002\u3001\uFF1A\uFF1B\uFF01\uFF1F").find(c) != std::u32string_view::npos;
}

bool IsAsciiAlnum(char32_t c) { return IsAsciiDigit(c) || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

bool IsAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

namespace {

// The longest label a property panel or a dialog puts before its value.
constexpr size_t kLabelLength = 4;
// From an ASCII sign to its full-width form and back.
constexpr char32_t kFullWidthOffset = 0xFEE0;

bool IsStrayMark(char32_t c) { return c == U'-' || c == U'*' || c == U'\u00B7'; }

// Wide punctuation counts, so a sign just widened makes the next one stand beside Chinese.
bool IsChinese(char32_t c) { return IsIdeograph(c) || IsWidePunctuation(c); }

bool NextToChinese(const Neighbours& n) { return IsChinese(n.before) || IsChinese(n.after); }

// The nearest character from `i` on in the direction `step` that is no
// space; 0 past the line's end.
char32_t NearestNonSpace(std::u32string_view s, size_t i, int step) {
    // Signed, so that a walk to the left can step below zero and end.
    for (auto k = static_cast<std::ptrdiff_t>(i) + step; k >= 0 && k < static_cast<std::ptrdiff_t>(s.size()); k += step)
        if (s[static_cast<size_t>(k)] != U' ') return s[static_cast<size_t>(k)];
    return 0;
}

}  // namespace

void JoinDotsIntoEllipses(std::u32string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        size_t end = i;
        while (end < s.size() && s[end] == U'.') ++end;
        // One ellipsis for every three dots begun: 3 dots give one, 4 to 6 give two.
        if (end - i >= 3) s.replace(i, end - i, (end - i + 2) / 3, U'\u2026');
        // Two dots count only at the line's end and after some other character; a line of just
        // ".." stays.
        if (end - i == 2 && end == s.size() && i > 0) s.replace(i, 2, 1, U'\u2026');
    }
}

void MergeEllipsisPieces(std::u32string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        size_t end = i;
        while (end < s.size() && (s[end] == U'.' || s[end] == U'\u2026')) ++end;
        const auto dots = static_cast<size_t>(
            std::count(s.begin() + static_cast<ptrdiff_t>(i), s.begin() + static_cast<ptrdiff_t>(end), U'\u2026'));
        // A run of plain dots alone is no ellipsis, so the point in "10.5" stays.
        if (dots == 0) continue;
        // In "PDF-…" the dash touches the word and goes with the run; in "A -…" a space stands
        // before it, so it stays.
        const bool stray = i >= 2 && IsStrayMark(s[i - 1]) && s[i - 2] != U' ';
        s.replace(i - (stray ? 1 : 0), end - i + (stray ? 1 : 0), dots, U'\u2026');
        // Steps to the last ellipsis written, as the replacement may have shortened the line.
        // `dots` is at least 1 here, so this cannot fall below zero.
        i = i - (stray ? 1 : 0) + dots - 1;
    }
}

// `before` and `after` look past spaces, while `touching` asks for a non-space directly on both
// sides.
Neighbours NeighboursAt(std::u32string_view s, size_t i) {
    Neighbours n;
    n.before = NearestNonSpace(s, i, -1);
    n.after = NearestNonSpace(s, i, +1);
    n.touching = i > 0 && s[i - 1] != U' ' && i + 1 < s.size() && s[i + 1] != U' ';
    return n;
}

char32_t WidenBesideChinese(char32_t c, const Neighbours& n) {
    if (std::u32string_view(U":;,?!").find(c) == std::u32string_view::npos) return c;
    // A sign that ends the line is widened even after a Latin word, as in "支持PDF:". The offset
    // takes ":" (0x3A) to 0xFF1A.
    return NextToChinese(n) || n.after == 0 ? c + kFullWidthOffset : c;
}

char32_t NarrowNumberSeparator(char32_t c, const Neighbours& n) {
    if (std::u32string_view(U"\uFF1A\uFF0C\uFF0E").find(c) == std::u32string_view::npos) return c;
    // "1：1" becomes "1:1", but "1： 1" keeps its wide colon because of the space.
    return IsAsciiDigit(n.before) && IsAsciiDigit(n.after) && n.touching ? c - kFullWidthOffset : c;
}

char32_t FullStopAfterIdeograph(char32_t c, const Neighbours& n) {
    if (c != U'.') return c;
    // Both sides matter: the dot in "文件.txt" has a letter after it and stays.
    return IsIdeograph(n.before) && (n.after == 0 || IsIdeograph(n.after)) ? U'\u3002' : c;
}

char32_t MatchBracket(char32_t c, const Neighbours& n, bool& open) {
    if (c == U'\uFF08' || (c == U'(' && NextToChinese(n))) {
        open = true;
        return U'\uFF08';
    }
    // `open` closes a bracket whose own neighbours are not Chinese: in "（A4)" the last sign
    // follows a digit and ends the line, yet becomes full-width.
    if (c == U')' && (open || NextToChinese(n))) {
        open = false;
        return U'\uFF09';
    }
    return c;
}

char32_t CurlQuote(char32_t c, const Neighbours& n, bool& open) {
    if (c != U'"' || !NextToChinese(n)) return c;
    // Quotes beside Chinese take turns, so 说"好" opens at the first and closes at the second.
    open = !open;
    return open ? U'\u201C' : U'\u201D';
}

void FitPunctuationToChinese(std::u32string& s) {
    bool bracketOpen = false, quoteOpen = false;
    for (size_t i = 0; i < s.size(); ++i) {
        // The line is rewritten in place, so `before` is already fitted while `after` is still as
        // read. In "好!?A" the "!" is widened first, and only that puts the "?" beside Chinese.
        const Neighbours n = NeighboursAt(s, i);
        const char32_t c = s[i];
        // The rules share no character, so the first that changes c is
        // the only one that could.
        char32_t out = WidenBesideChinese(c, n);
        if (out == c) out = NarrowNumberSeparator(c, n);
        if (out == c) out = FullStopAfterIdeograph(c, n);
        if (out == c) out = MatchBracket(c, n, bracketOpen);
        if (out == c) out = CurlQuote(c, n, quoteOpen);
        s[i] = out;
    }
}

void MendLabelColon(std::u32string& s) {
    size_t label = 0;
    while (label < s.size() && IsIdeograph(s[label])) ++label;
    size_t mark = label;
    while (mark < s.size() && s[mark] == U' ') ++mark;
    // Counts the ideographs from the line's very start: "颜色；红" becomes "颜色：红", while after five or
    // more ideographs the semicolon stays.
    if (label >= 1 && label <= kLabelLength && mark < s.size() && s[mark] == U'\uFF1B') s[mark] = U'\uFF1A';
}

void DropSpacesBesideWidePunctuation(std::u32string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // The test looks past other spaces, so a whole run beside wide punctuation goes. It reads
        // `s`, which stays untouched until the end, and not the shortened `out`.
        if (s[i] == U' ' &&
            (IsWidePunctuation(NearestNonSpace(s, i, -1)) || IsWidePunctuation(NearestNonSpace(s, i, +1))))
            continue;
        out += s[i];
    }
    s = std::move(out);
}

void DropIconAtLineStart(std::u32string& s) {
    size_t first = 0;
    while (first < s.size() && (s[first] == U' ' || IsLineStartForbidden(s[first]))) ++first;
    // An icon is taken to be exactly one glyph before a closing mark: "口）文件" becomes "文件", but
    // "文件）" keeps its two characters.
    if (first < s.size() && (IsIdeograph(s[first]) || IsAsciiAlnum(s[first]))) {
        size_t closing = first + 1;
        while (closing < s.size() && s[closing] == U' ') ++closing;
        if (closing < s.size() && IsClosingMark(s[closing])) first = closing + 1;
    }
    // Spaces and forbidden marks skipped above go even when no icon follows; a line of nothing
    // else ends up empty.
    s.erase(0, first);
}

}  // namespace varn::ocrd
