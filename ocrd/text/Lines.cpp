/*
 * Rewrites recognised text without keeping any state between calls. FinishLine handles the wording
 * of one line: the Chinese steps work on decoded code points, and the colour and Latin mends after
 * them work on the UTF-8 bytes in place. ArrangeLines handles a page: it tidies the spacing of its
 * lines, then filters and sorts them. Neither path calls the other, so a caller that wants both
 * effects has to run both.
 */
#include "ocrd/text/Lines.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <utility>
#include <vector>

#include "ocrd/text/Text.h"

namespace varn::ocrd {

std::string ApplyChineseConventions(std::string_view utf8) {
    std::u32string s = DecodeUtf8(utf8);
    // One ideograph makes the line Chinese; kana or wide punctuation alone does not. Any other
    // line goes back byte for byte, without being re-encoded.
    if (std::none_of(s.begin(), s.end(), IsIdeograph)) return std::string(utf8);
    JoinDotsIntoEllipses(s);
    MergeEllipsisPieces(s);
    FitPunctuationToChinese(s);
    // Has to follow the punctuation step, which may first widen an ASCII ";" into the full-width
    // one looked for here.
    MendLabelColon(s);
    // The spaces go first, each decided on the whole line: one after an
    // icon's closing mark at the start goes with the icon.
    DropSpacesBesideWidePunctuation(s);
    DropIconAtLineStart(s);
    return EncodeUtf8(s);
}

std::string MendColourValues(std::string_view utf8) {
    std::string s(utf8);
    // The cast is needed: bytes of UTF-8 characters may be negative as char, for which isalnum is
    // undefined.
    auto isAlnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    // The line's words of ASCII letters and digits, [begin, end).
    std::vector<std::pair<size_t, size_t>> words;
    for (size_t i = 0; i < s.size();) {
        if (!isAlnum(s[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < s.size() && isAlnum(s[i])) ++i;
        words.emplace_back(start, i);
    }
    // A capital followed by digits only: "M100" counts, "KO" and "c0" do not.
    auto value = [&](std::pair<size_t, size_t> w) {
        return w.second - w.first >= 2 && std::isupper(static_cast<unsigned char>(s[w.first])) &&
               std::all_of(s.begin() + static_cast<ptrdiff_t>(w.first) + 1,
                           s.begin() + static_cast<ptrdiff_t>(w.second),
                           isDigit);
    };
    // "C0 M100 Y100 KO" shows three values, so its "KO" may be mended; a line with "KO" and a
    // single value stays as it is.
    if (std::count_if(words.begin(), words.end(), value) < 2) return s;
    for (const auto& [begin, end] : words) {
        const char channel = static_cast<char>(std::toupper(static_cast<unsigned char>(s[begin])));
        if (end - begin < 2 || std::string_view("CMYKRGB").find(channel) == std::string_view::npos) continue;
        const auto rest = std::string_view(s).substr(begin + 1, end - begin - 1);
        // One case throughout, as the model reads a channel's letter and an
        // "O" beside it.
        const char o = std::isupper(static_cast<unsigned char>(s[begin])) ? 'O' : 'o';
        const bool zeros = std::all_of(rest.begin(), rest.end(), [&](char c) { return isDigit(c) || c == o; });
        // A word that already has only digits after its letter needs no mend, so "c0" keeps its
        // small letter.
        if (!zeros || std::all_of(rest.begin(), rest.end(), isDigit)) continue;
        // Mends swap one byte for one byte, so the spans in `words` stay valid: "ko" becomes "K0".
        s[begin] = channel;
        for (size_t k = begin + 1; k < end; ++k)
            if (s[k] == o) s[k] = '0';
    }
    return s;
}

std::string MendLatinWordZeros(std::string_view utf8) {
    std::string s(utf8);
    auto isLetter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    auto isLower = [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; };
    for (size_t begin = 0; begin < s.size();) {
        if (!std::isalnum(static_cast<unsigned char>(s[begin]))) {
            ++begin;
            continue;
        }
        size_t end = begin;
        while (end < s.size() && std::isalnum(static_cast<unsigned char>(s[end]))) ++end;
        const auto word = std::string_view(s).substr(begin, end - begin);
        const bool onlyZeros = std::all_of(word.begin(), word.end(), [&](char c) { return isLetter(c) || c == '0'; });
        if (onlyZeros && std::count_if(word.begin(), word.end(), isLetter) >= 2) {
            for (size_t k = begin; k < end; ++k) {
                // Looks at the line as mended so far, so an "o" just written counts as a
                // lower-case neighbour of the next zero. Neighbours outside the word are not
                // looked at.
                const bool lowerBeside = (k > begin && isLower(s[k - 1])) || (k + 1 < end && isLower(s[k + 1]));
                if (s[k] == '0' && lowerBeside) s[k] = 'o';
            }
        }
        begin = end;
    }
    return s;
}

std::string FinishLine(std::string_view utf8) {
    // A colour value mended first has a single letter left, and the Latin mend, which asks for
    // two, leaves it alone.
    return MendLatinWordZeros(MendColourValues(ApplyChineseConventions(utf8)));
}

std::string TidyLine(std::string_view utf8) {
    struct Piece {
        std::string_view bytes;
        char32_t cp;
    };
    // The views point into `utf8` or at a literal, so nothing is copied until `out` is built.
    std::vector<Piece> pieces;
    for (size_t i = 0; i < utf8.size();) {
        const size_t start = i;
        char32_t cp = NextCodePoint(utf8, i);
        std::string_view bytes = utf8.substr(start, i - start);
        if (cp < 0x20 || cp == 0x7F) {
            bytes = " ";
            cp = U' ';
        }
        pieces.push_back({bytes, cp});
    }
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < pieces.size();) {
        if (pieces[i].cp != U' ') {
            out += pieces[i++].bytes;
            continue;
        }
        size_t end = i;
        while (end < pieces.size() && pieces[end].cp == U' ') ++end;
        // An edge run has a neighbour on one side at most; testing this first keeps the two
        // lookups below within bounds.
        const bool edge = i == 0 || end == pieces.size();
        const bool betweenCjk = !edge && IsCjk(pieces[i - 1].cp) && IsCjk(pieces[end].cp);
        // "你 好 A  B " becomes "你好 A  B": the first space stands between CJK characters and the
        // last at the edge, while the others keep their number.
        if (!edge && !betweenCjk) out.append(end - i, ' ');
        i = end;
    }
    return out;
}

std::vector<TextLine> ArrangeLines(std::vector<TextLine> lines) {
    // Tidying comes before the filter, so that a line of nothing but spaces is empty by then and
    // dropped.
    for (TextLine& line : lines) line.text = TidyLine(line.text);
    std::erase_if(lines, [](const TextLine& line) { return line.text.empty(); });
    // Heights are compared exactly, so `left` decides only between equal tops; lines equal in both
    // keep the order they came in.
    std::stable_sort(lines.begin(), lines.end(), [](const TextLine& a, const TextLine& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    return lines;
}

}  // namespace varn::ocrd
