#pragma once
// Text cutting over service replies and the system proxy text. Every search
// is ordinal and case-sensitive; an empty marker occurs nowhere. The inputs
// are taken by value so that the output may alias any of them. Each function
// only appends to `out`.
#include <string>

namespace varn::weblib {

// The text after the first `start` up to the first `stop` after it. A missing
// or empty `start` leaves the source whole; a missing or empty `stop` runs
// the piece to the end.
void ExtractFirst(std::u16string start, std::u16string stop, std::u16string source, std::u16string& out);

// Every piece from a `start` to the next `stop`, with no separator. The stop
// marker stays in place, so it may serve as the next piece's start marker.
// The tail after the last stop marker is dropped; a last piece without a
// stop marker runs to the end. An empty `start` yields nothing.
void ExtractAll(std::u16string start, std::u16string stop, std::u16string source, std::u16string& out);

// Replaces each "\u" escape of up to four hex digits (fewer only at the very
// end of the text) by the code unit it names; lone surrogates and zero units
// are kept. Throws varn::ConvertError at the first escape whose digits are
// missing or not hexadecimal; `out` then holds what was appended for the
// escapes before it, and nothing of the failing escape's leading text.
void DecodeUnicodeEscapes(std::u16string source, std::u16string& out);

}  // namespace varn::weblib
