#pragma once
// The rules recognised lines go through whatever engine read them:
// FinishLine writes a line as a Chinese writer types it (the conventions of
// Text.h, in order) and mends what a recogniser misreads in colour values
// and Latin words; ArrangeLines tidies a page's lines and puts them in
// reading order. What only one engine needs stays in that engine.
#include <string>
#include <string_view>
#include <vector>

#include "ocrd/text/Text.h"

namespace varn::ocrd {

// Chinese text conventions on a recognised line: ASCII punctuation the
// recogniser put next to Chinese becomes its full-width form (a closing
// bracket matches its opening one), a number keeps its ASCII separators
// ("1:1", "1,280"), full-width punctuation carries no space on either side,
// three dots, or two ending the line (or an ellipsis read in pieces,
// "PDF-…"), are an ellipsis, a short label at the line's
// start ends in a colon (not the semicolon the model may see), and closing
// punctuation that no Chinese line may start with is dropped there, with
// the glyph an icon was read as before it. Text without Chinese (an e-mail
// address, a web address, "10.5 pt") is left as it is. Each convention is a
// step of its own in Text.h.
std::string ApplyChineseConventions(std::string_view utf8);

// A colour written as its channels' letters and numbers ("C0 M100 Y100
// K0", "R255 G0 B0"): where two or more such values stand on the line, a
// channel read with the letter "O" for a zero ("CO", "ko") gets its zero
// back. Words of mixed case ("Go") and other letters ("to", "OK") stay.
std::string MendColourValues(std::string_view utf8);

// A Latin word of letters and zeros read with a zero for an "o" beside a
// lower-case letter ("L0g0", "Log0"): the zero becomes the letter. A word
// with any other digit ("300g", "v3") or with one letter ("C0") stays.
std::string MendLatinWordZeros(std::string_view utf8);

// What every engine does to a recognised line: the Chinese conventions,
// then the mends of colour values and of zeros in Latin words.
std::string FinishLine(std::string_view utf8);

// One recognised line as a person would type it: control characters become
// spaces, spaces between two CJK characters (a line's boxes are joined by
// one, whatever they hold) go, other runs of spaces stay, ends are trimmed.
std::string TidyLine(std::string_view utf8);

// Tidies every line, drops the empty ones and orders the rest top to
// bottom (left to right on one height), whatever order the engine gave.
std::vector<TextLine> ArrangeLines(std::vector<TextLine> lines);

}  // namespace varn::ocrd
