/*
 * Decides a character's script by looking it up in two OpenCC dictionaries, and converts lines
 * with OpenCC's phrase converter. The constructor loads all three into Tables, and the const
 * methods only read them afterwards. Of is the base of the rest: TraditionalForms and
 * ToTraditional act only on characters it calls Simplified. Loading failures are thrown as
 * std::runtime_error, whereas a failed conversion gives the line back unchanged.
 */
#include "ocrd/text/Script.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <opencc/MarisaDict.hpp>
#include <opencc/SimpleConverter.hpp>

#include "base/Owner.h"
#include "ocrd/text/Text.h"

namespace varn::ocrd {
namespace {

// Each character of one script with its forms in the other.
constexpr char kSimplifiedCharacters[] = "STCharacters.ocd2";
constexpr char kTraditionalCharacters[] = "TSCharacters.ocd2";
// Simplified to Traditional as Taiwan writes it, phrase by phrase.
constexpr char kToTraditional[] = "s2tw.json";

void CloseFile(FILE* file) { std::fclose(file); }
using File = Owner<FILE*, &CloseFile>;

// Both failures name the path, since OpenCC is handed an open file and not its name.
opencc::MarisaDictPtr LoadTable(const std::string& path) {
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) throw std::runtime_error("cannot read " + path);
    try {
        return opencc::MarisaDict::NewFromFile(file.get());
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot load " + path + ": " + e.what());
    }
}

// Whether the table lists the character with other forms only: a character
// that is also its own other form (台, 里) belongs to both scripts.
bool OnlyOthers(const opencc::MarisaDict& table, std::string_view character) {
    // Matches the whole string, with its length given, so the view need not end in a null.
    const opencc::Optional<const opencc::DictEntry*> entry = table.Match(character.data(), character.size());
    if (entry.IsNull()) return false;
    const std::vector<std::string> forms = entry.Get()->Values();
    return std::find(forms.begin(), forms.end(), character) == forms.end();
}

}  // namespace

// With 5 Traditional characters, 20 Simplified ones still pass (0.25 × 20 = 5) and 21 do not. The
// test above zero keeps a capture with no Chinese, 0 against 0, from passing.
bool IsTraditional(const ScriptCount& count) {
    return count.traditional > 0 &&
           static_cast<double>(count.traditional) >= kTraditionalShare * static_cast<double>(count.simplified);
}

struct ChineseScripts::Tables {
    explicit Tables(const std::string& dir)
        : simplified(LoadTable(dir + "/" + kSimplifiedCharacters)),
          traditional(LoadTable(dir + "/" + kTraditionalCharacters)),
          converter(dir + "/" + kToTraditional) {}

    opencc::MarisaDictPtr simplified, traditional;
    opencc::SimpleConverter converter;
};

// The function try block also covers the member initialiser, where the loading takes place.
ChineseScripts::ChineseScripts(const std::string& dataDir) try : tables_(std::make_unique<Tables>(dataDir)) {
} catch (const std::runtime_error&) {
    // LoadTable's errors already name their file and go on as they are. This handler has to stand
    // before the general one, which would catch them too.
    throw;
} catch (const std::exception& e) {
    throw std::runtime_error("cannot load OpenCC's tables from " + dataDir + ": " + e.what());
}

// Defined here because unique_ptr needs the complete Tables to delete it, and the header only
// declares that type.
ChineseScripts::~ChineseScripts() = default;

Script ChineseScripts::Of(std::string_view character) const {
    // The test for empty has to come first, as front() needs a character. ASCII skips both
    // lookups.
    if (character.empty() || static_cast<unsigned char>(character.front()) < 0x80) return Script::Both;
    if (OnlyOthers(*tables_->simplified, character)) return Script::Simplified;
    if (OnlyOthers(*tables_->traditional, character)) return Script::Traditional;
    return Script::Both;
}

std::vector<std::string> ChineseScripts::TraditionalForms(std::string_view character) const {
    // A character that is among its own other forms gets an empty list too, though the table has
    // an entry for it.
    if (Of(character) != Script::Simplified) return {};
    const opencc::Optional<const opencc::DictEntry*> entry =
        tables_->simplified->Match(character.data(), character.size());
    return entry.IsNull() ? std::vector<std::string>{} : entry.Get()->Values();
}

std::string ChineseScripts::ToTraditional(std::string_view line) const {
    const std::u32string read = DecodeUtf8(line);
    std::u32string converted;
    try {
        // The whole line is converted at once, because a character's form depends on its phrase: 发
        // is 髮 in 头发 but 發 in 发现.
        converted = DecodeUtf8(tables_->converter.Convert(std::string(line)));
    } catch (const std::exception&) {
        return std::string(line);
    }
    // The phrases keep a line's length; should one not, nothing is changed
    // rather than characters matched up by guess.
    if (converted.size() != read.size()) return std::string(line);
    std::u32string out = read;
    for (size_t i = 0; i < read.size(); ++i) {
        // Only Simplified characters take the converted form. In 台湾, 台 belongs to both scripts and
        // stays whatever the converter gives, while 湾 becomes 灣.
        if (Of(EncodeUtf8(read.substr(i, 1))) == Script::Simplified) out[i] = converted[i];
    }
    return EncodeUtf8(out);
}

}  // namespace varn::ocrd
