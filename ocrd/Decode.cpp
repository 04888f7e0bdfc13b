/*
 * Turns posted text back into bytes: form fields, Base64, and pictures wrapped in a data address.
 * ParseForm splits the body and passes each piece to PercentDecode, while DecodeDataAddress strips
 * the prefix and leaves the rest to DecodeBase64. Malformed input ends in a RequestError with
 * status 400, so no partial result reaches the caller. The functions keep no state beyond a
 * constant lookup table.
 */
#include "ocrd/Decode.h"

#include <array>
#include <cctype>

namespace varn::ocrd {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

constexpr std::array<signed char, 256> MakeBase64Table() {
    std::array<signed char, 256> table{};
    for (auto& v : table) v = -1;
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Stops at 64 to leave out the literal's terminating zero, which must stay invalid. The cast
    // keeps the index from going negative.
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return table;
}
constexpr auto kBase64 = MakeBase64Table();

}  // namespace

// One pass, with no second look at decoded bytes: "%2B" gives "+", not a space, and "%2541" gives
// "%41".
std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // The length test must come first, as it keeps the two reads inside the text: "%4" is
            // refused before a second digit is looked for.
            if (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0)
                throw RequestError(400, "broken percent-encoding in the form");
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            // Skips the two digits; the loop's own step moves past the "%".
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

FormFields ParseForm(std::string_view body) {
    FormFields fields;
    while (!body.empty()) {
        const size_t amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
        if (pair.empty()) continue;
        // Splitting comes before decoding, so an encoded "&" or "=" stays part of its name or
        // value. The first "=" divides: "a=b=c" gives "a" the value "b=c".
        const size_t eq = pair.find('=');
        std::string name = PercentDecode(pair.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string{} : PercentDecode(pair.substr(eq + 1));
        fields.emplace(std::move(name), std::move(value));
    }
    return fields;
}

std::string DecodeBase64(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned buffer = 0;
    int bits = 0;
    size_t symbols = 0;
    size_t padding = 0;
    for (const char c : text) {
        if (c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++padding;
            ++symbols;
            continue;
        }
        const int v = kBase64[static_cast<unsigned char>(c)];
        // Once "=" has been seen, a further data symbol is an error.
        if (v < 0 || padding > 0) throw RequestError(400, "broken Base64 in the picture");
        ++symbols;
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        // For "TWFu", T=19 and W=22 make 1238 in 12 bits; shifting by 4 gives 77, "M", and leaves
        // 4 bits for the next byte. Older bits stay in the buffer, so the mask has to cut them
        // off.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    // Padding counts as symbols, so "TQ==" has the required multiple of four. "T===" has it too,
    // and is refused for its third "=".
    if (symbols % 4 != 0 || padding > 2) throw RequestError(400, "broken Base64 in the picture");
    return out;
}

std::string DecodeDataAddress(std::string_view address) {
    constexpr std::string_view kScheme = "data:";
    constexpr std::string_view kBase64Mark = ";base64,";
    const size_t mark = address.find(kBase64Mark);
    // The missing-mark test also protects the offset below, which would wrap around on npos. The
    // type between prefix and mark is not checked.
    if (!address.starts_with(kScheme) || mark == std::string_view::npos)
        throw RequestError(400, "the picture is not a Base64 data address");
    return DecodeBase64(address.substr(mark + kBase64Mark.size()));
}

std::string MediaType(std::string_view contentType) {
    std::string_view type = contentType.substr(0, contentType.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    std::string out(type);
    // tolower is undefined for negative values, so bytes from 0x80 up need the unsigned cast.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace varn::ocrd
