/*
 * Takes a picture out of a URL-encoded form: the body's fields are parsed, the named one is
 * decoded from its data address, and the bytes are checked against the pixel limit before the
 * caller gets them.
 */
#include "ocrd/protocols/Handlers.h"

#include "ocrd/protocols/Decode.h"
#include "ocrd/recognition/Picture.h"
#include "ocrd/recognition/RequestError.h"

namespace varn::ocrd {

std::shared_ptr<const std::string> FormPicture(const Request& request, std::string_view field, uint64_t pixelLimit) {
    if (MediaType(request.contentType) != "application/x-www-form-urlencoded")
        throw RequestError(415, "a URL-encoded form is expected");
    const FormFields fields = ParseForm(request.body);
    const auto it = fields.find(field);
    if (it == fields.end()) throw RequestError(400, "the form has no field \"" + std::string(field) + "\"");
    // Held by shared pointer, so Exchange::Recognize can take the picture without copying its
    // bytes.
    auto picture = std::make_shared<const std::string>(DecodeDataAddress(it->second));
    CheckPicture(*picture, pixelLimit);
    return picture;
}

}  // namespace varn::ocrd
