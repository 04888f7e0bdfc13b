/*
 * Turns the text of a request into names, values and raw bytes. ParseForm cuts a form into pairs
 * before PercentDecode runs on the pieces, and a picture's field value can then go through
 * DecodeDataAddress to DecodeBase64. MultipartPart instead walks a body from delimiter to
 * delimiter, with PartName and Parameter reading views into it. No state is kept between calls.
 */
#include "ocrd/protocols/Decode.h"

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

// Indexed by the byte itself: 0 to 63 for the alphabet ('A' is 0, '/' is 63), -1 for the rest. The
// index is cast to unsigned char because a plain char may be negative.
constexpr std::array<signed char, 256> MakeBase64Table() {
    std::array<signed char, 256> table{};
    for (auto& v : table) v = -1;
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return table;
}
constexpr auto kBase64 = MakeBase64Table();

}  // namespace

std::string PercentDecode(std::string_view text) {
    // A picture's form value is hundreds of kilobytes: written through a
    // pointer into room made once, not appended a byte at a time.
    std::string out(text.size(), '\0');
    // Each step writes one byte and reads one or three, so the pointer cannot pass the end of
    // `out`.
    char* o = out.data();
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            *o++ = ' ';
        } else if (c == '%') {
            // Both digits must lie inside the text: in "%41" i + 2 is 2, below the size 3, and
            // gives 4 * 16 + 1 = 65, 'A'; "%4" fails the test. A bad first digit makes `low` -1
            // too, so one check covers both.
            const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
            const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
            if (low < 0) throw RequestError(400, "broken percent-encoding in the form");
            *o++ = static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            *o++ = c;
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

// Splitting comes before decoding, so an "&" or "=" sent as %26 or %3D stays part of its name or
// value.
FormFields ParseForm(std::string_view body) {
    FormFields fields;
    while (!body.empty()) {
        const size_t amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
        if (pair.empty()) continue;
        const size_t eq = pair.find('=');
        std::string name = PercentDecode(pair.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string{} : PercentDecode(pair.substr(eq + 1));
        // emplace leaves an existing entry alone, which is what makes the first of repeated names
        // win.
        fields.emplace(std::move(name), std::move(value));
    }
    return fields;
}

// Gathers six bits per symbol and writes a byte whenever eight are there. "TWFu" starts with 19
// and 22: the buffer is 19 * 64 + 22 = 1238 with 12 bits, and 1238 >> 4 is 77, 'M'; four bits wait
// for the next symbol. Empty text gives an empty result.
std::string DecodeBase64(std::string_view text) {
    // The symbol count is checked only after the loop, so the room must also hold an incomplete
    // last group: 7 symbols write 5 bytes, and 7 / 4 * 3 + 3 is 6.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    char* o = out.data();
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
        // A space is refused here too, so a form must send the Base64 "+" as %2B; a bare "+"
        // reaches this point as a space.
        if (v < 0 || padding > 0) throw RequestError(400, "broken Base64 in the picture");
        ++symbols;
        // Old bits shifted out at the top are already written; unsigned arithmetic just drops
        // them.
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *o++ = static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    // Padding counts as symbols, so "TQ==" passes with 4 while "TQ" is refused; "====" has the
    // right count but too much padding.
    if (symbols % 4 != 0 || padding > 2) throw RequestError(400, "broken Base64 in the picture");
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

std::string DecodeDataAddress(std::string_view address) {
    constexpr std::string_view kScheme = "data:";
    constexpr std::string_view kBase64Mark = ";base64,";
    const size_t mark = address.find(kBase64Mark);
    if (!address.starts_with(kScheme) || mark == std::string_view::npos)
        throw RequestError(400, "the picture is not a Base64 data address");
    // The type between the scheme and the mark is not looked at: "data:image/png;base64,TWFu"
    // decodes just "TWFu".
    return DecodeBase64(address.substr(mark + kBase64Mark.size()));
}

std::string MediaType(std::string_view contentType) {
    std::string_view type = contentType.substr(0, contentType.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    std::string out(type);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace varn::ocrd

namespace varn::ocrd {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The value of `key` among the "; key=value" parameters after a field's
// first item; quotes around it are taken off. Empty when it is missing.
std::string_view Parameter(std::string_view field, std::string_view key) {
    size_t semicolon = field.find(';');
    // `field` and `semicolon` move on before the item is examined, so `continue` goes straight to
    // the next parameter. The result is a view into the caller's text and lives no longer than
    // that.
    while (semicolon != std::string_view::npos) {
        field = field.substr(semicolon + 1);
        semicolon = field.find(';');
        const std::string_view item = Trim(field.substr(0, semicolon));
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos || !EqualsNoCase(Trim(item.substr(0, eq)), key)) continue;
        std::string_view value = Trim(item.substr(eq + 1));
        // A lone quote is both front and back; the length test leaves it as it is.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

// The form field name a part's head gives in its Content-Disposition.
std::string_view PartName(std::string_view head) {
    while (!head.empty()) {
        const size_t end = head.find("\r\n");
        const std::string_view line = head.substr(0, end);
        head = end == std::string_view::npos ? std::string_view{} : head.substr(end + 2);
        const size_t colon = line.find(':');
        // The first Content-Disposition line settles the answer, even when it carries no name.
        if (colon != std::string_view::npos && EqualsNoCase(Trim(line.substr(0, colon)), "Content-Disposition"))
            return Parameter(line.substr(colon + 1), "name");
    }
    return {};
}

}  // namespace

// With boundary "x", the body "--x\r\n\r\nhi\r\n--x--" goes like this: pos is 3, headEnd 3,
// contentStart 7 and next 9, so the content is "hi"; pos becomes 9 + 5 = 14, where "--" ends the
// loop.
std::string MultipartPart(std::string_view body, std::string_view contentType, std::string_view name) {
    if (MediaType(contentType) != "multipart/form-data") throw RequestError(415, "a multipart form is expected");
    const std::string_view boundary = Parameter(contentType, "boundary");
    if (boundary.empty() || boundary.size() > 70) throw RequestError(400, "the multipart form names no boundary");
    const std::string dash = "--" + std::string(boundary);
    const RequestError broken(400, "a broken or cut-short multipart form");
    if (!body.starts_with(dash)) throw broken;
    // The line break before the dashes belongs to the delimiter, so it is not counted as content.
    const std::string delimiter = "\r\n" + dash;
    // The walk goes on after a match, because a second part of that name or a missing closing
    // delimiter shows only later.
    std::optional<std::string_view> found;
    size_t pos = dash.size();
    for (;;) {
        const std::string_view rest = body.substr(pos);
        if (rest.starts_with("--")) break;  // the closing delimiter; what follows is epilogue
        if (!rest.starts_with("\r\n")) throw broken;
        // From the line break just read, so that a part without head fields
        // (an empty line at once) is found too.
        const size_t headEnd = body.find("\r\n\r\n", pos);
        if (headEnd == std::string_view::npos) throw broken;
        // For a part without head fields headEnd equals pos, and headEnd - pos - 2 would wrap
        // around to a huge length.
        const std::string_view head = headEnd > pos + 2 ? body.substr(pos + 2, headEnd - pos - 2) : std::string_view{};
        const size_t contentStart = headEnd + 4;
        const size_t next = body.find(delimiter, contentStart);
        if (next == std::string_view::npos) throw broken;
        if (PartName(head) == name) {
            if (found) throw RequestError(400, "more than one part \"" + std::string(name) + "\"");
            found = body.substr(contentStart, next - contentStart);
        }
        pos = next + delimiter.size();
    }
    if (!found) throw RequestError(400, "the form has no part \"" + std::string(name) + "\"");
    return std::string(*found);
}

}  // namespace varn::ocrd
