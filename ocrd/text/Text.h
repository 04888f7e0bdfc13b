#pragma once
// The service's text toolkit: a recognised line, the code points of its
// UTF-8, the classes of characters Chinese text is made of, and the steps
// that write a recognised line as Chinese text is written
// (ApplyChineseConventions in Lines.h runs them in order).
#include <cstddef>
#include <string>
#include <string_view>

namespace varn::ocrd {

struct TextLine {
    std::string text;  // UTF-8
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Decodes one UTF-8 sequence at `i` and steps past it; a byte that starts
// no sequence, or one cut short, reads as itself (>= 0x80, never CJK) so the
// text passes through unchanged. A continuation byte without its lead reads
// as its low six bits (an ASCII control, space or sign): the recognisers
// write well-formed UTF-8, and no client text comes this way.
char32_t NextCodePoint(std::string_view s, size_t& i);

// A text's code points, each read as NextCodePoint reads it.
std::u32string DecodeUtf8(std::string_view utf8);

// The UTF-8 of code points as DecodeUtf8 gives them. An invalid byte it read
// as itself comes back as that Latin-1 character's two bytes.
std::string EncodeUtf8(std::u32string_view text);

// Two classes answer "is this Chinese?" for different questions.
// IsCjk: ideographs, radicals, kana, CJK punctuation, vertical and
// full-width forms; between two of them a space is never the writer's
// (TidyLine).
// IsIdeograph: Han ideographs only, a subset of IsCjk. Only these make a
// line Chinese for the conventions and decide its punctuation; a full-width
// letter or bracket is no writing of its own.
bool IsCjk(char32_t c);
bool IsIdeograph(char32_t c);

// Punctuation that is full-width in Chinese text (CJK symbols, full-width
// forms and the curly quotes Chinese uses). The quotes and the
// ellipsis are not IsCjk.
bool IsWidePunctuation(char32_t c);

// The closing quotes and brackets of Chinese text.
bool IsClosingMark(char32_t c);

// What Chinese typesetting never starts a line with: a closing mark or
// one of ，。、：；！？.
bool IsLineStartForbidden(char32_t c);

bool IsAsciiAlnum(char32_t c);
bool IsAsciiDigit(char32_t c);

// The Chinese conventions, one step each, on a line's code points.

// Three dots are an ellipsis (one per three, the rest rounded up), and so
// are two ending a line: no writer ends one with two ("导出为PDF..").
void JoinDotsIntoEllipses(std::u32string& s);

// Loose dots around an ellipsis, and a mark (-, *, ·) glued to its front,
// are the ellipsis read in pieces ("PDF-…", "PDF..…."): one ellipsis per
// ellipsis there was.
void MergeEllipsisPieces(std::u32string& s);

// One character of a line as the punctuation rules below see it.
struct Neighbours {
    char32_t before = 0, after = 0;  // the nearest characters that are no space; 0 past the line's ends
    bool touching = false;           // no space on either side
};
Neighbours NeighboursAt(std::u32string_view s, size_t i);

// The punctuation rules. Each rewrites only its own characters and hands
// back any other unchanged. "Next to Chinese": an ideograph or wide
// punctuation is the neighbour on either side.
// ASCII : ; , ? ! next to Chinese, or ending the line after a Latin word,
// become their full-width twins.
char32_t WidenBesideChinese(char32_t c, const Neighbours& n);
// Full-width ： ， ． between two digits it touches go back to ASCII: a
// number keeps its separators ("1:1", "1,280"), however Chinese the line.
char32_t NarrowNumberSeparator(char32_t c, const Neighbours& n);
// A dot after an ideograph, before another one or at the line's end, is
// the full stop 。.
char32_t FullStopAfterIdeograph(char32_t c, const Neighbours& n);
// ( next to Chinese becomes （ and opens a pair, as a （ does; ) becomes ）
// next to Chinese or while a pair is open, which it closes ("编辑（E)").
char32_t MatchBracket(char32_t c, const Neighbours& n, bool& open);
// " next to Chinese becomes “ and ” in turn.
char32_t CurlQuote(char32_t c, const Neighbours& n, bool& open);

// The punctuation rules over the line left to right: each character's
// neighbour before it is already rewritten, the one after it not yet.
void FitPunctuationToChinese(std::u32string& s);

// A short label (up to four ideographs) starting the line ends in a colon;
// the line model takes its lower dot for a semicolon's ("注意；专色…").
void MendLabelColon(std::u32string& s);

// Wide punctuation carries no space on either side.
void DropSpacesBesideWidePunctuation(std::u32string& s);

// No Chinese line starts with what IsLineStartForbidden names: there it is
// what is left of an icon or a frame beside the line. Nor with one symbol
// and then a closing mark that nothing opened: that is an icon read as a
// glyph ("鱼”邮箱"), alone when a blank parts it from its line. Both go.
void DropIconAtLineStart(std::u32string& s);

}  // namespace varn::ocrd
