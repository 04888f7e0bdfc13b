/*
 * Turns an OCR reply into plain lines in two steps: the UTF-16 text becomes UTF-8 and is parsed
 * without exceptions, then the tree is walked member by member. A lookup that fails gives null,
 * which stops the walk and keeps what was gathered.
 */
#include "worker/WordsResult.h"

#include <nlohmann/json.hpp>

#include "base/Str.h"

namespace varn::worker {
namespace {

using nlohmann::json;

// Gives null both for a non-object and for an absent name, so lookups chain with one test each.
// The pointer refers into the tree and lasts only as long as its root.
const json* Member(const json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

void AppendWords(const json& root, std::u16string& result) {
    const json* data = Member(root, "data");
    const json* words = data ? Member(*data, "words_result") : nullptr;
    if (!words || !words->is_array()) return;
    for (const json& item : *words) {
        const json* value = Member(item, "words");
        if (!value || !value->is_string()) return;
        const std::u16string text = Utf8ToUtf16(value->get_ref<const std::string&>());
        // The break depends on the text so far, not on the index: "", "x", "", "y" gives "x", CR
        // LF, CR LF, "y".
        if (!result.empty()) result += u"\r\n";
        result += text;
    }
}

}  // namespace

std::u16string ParseWordsResult(std::u16string_view replyText) {
    std::u16string result;
    // With exceptions off, bad JSON comes back as a discarded value, which has to be tested before
    // the walk.
    const json root = json::parse(Utf16ToUtf8(replyText), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) return result;
    AppendWords(root, result);  // the reader only accepts valid UTF-8, so the conversion holds
    return result;
}

}  // namespace varn::worker
