#pragma once
// The picture's form body, built in one pass: the capture goes straight to
// its Base64 form (CR LF after each 57 bytes) percent-encoded as a form value
// (worker/Encoders.h) behind "data:image/bmp;base64,", into a body sized
// exactly up front. Bodies are UTF-8 bytes (std::string), pure ASCII here.
#include <string>
#include <string_view>

namespace varn::worker {

// before + the picture's value + after, byte for byte what EncodeFormFields
// makes of the lines around a field whose value is
// "data%3Aimage%2Fbmp%3Bbase64%2C" + UrlEncodeText of the capture's Base64
// form. before and after are body bytes already. The capture is taken by
// value and released as soon as it is encoded, so the peak is the capture
// plus the body.
std::string BuildImageFormBody(std::string_view before, std::string capture, std::string_view after);

// "type=commontext&image=" + the picture + "&image_url=": the Baidu demo
// OCR request body.
std::string BuildBaiduOcrBody(std::string capture);
// The same from the file, read with ReadFileNoShare.
std::string BuildBaiduOcrBodyFromFile(const std::u16string& path);

}  // namespace varn::worker
