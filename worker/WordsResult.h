#pragma once
// The recognised text of a Baidu demo OCR reply.
#include <string>
#include <string_view>

namespace varn::worker {

// The reply's data.words_result[].words values in array order, joined by
// CR LF; an empty first value leaves no empty line at the start. Anything
// that is not as expected (not JSON, a member missing or of another kind,
// "words" not a string) ends the walk silently with the lines so far.
//
// The reader works on UTF-8, so a lone surrogate in the reply text reaches
// it as U+FFFD and comes back as U+FFFD. A "\uD800"-style escape that is not
// half of a pair makes the reply invalid JSON to the reader: nothing is
// returned. Nesting depth needs no bound: the reader parses and frees values
// with heap stacks, not recursion.
std::u16string ParseWordsResult(std::u16string_view replyText);

}  // namespace varn::worker
