#pragma once
// What reads a picture. Each worker makes its engine once, when it starts,
// and only that worker's thread uses it; the engine is the ppocr one
// (engine/PpOcrEngine.h). It decodes through Picture.h and hands back lines
// that the rules every engine shares have finished (text/Lines.h).
#include <string_view>
#include <vector>

#include "ocrd/recognition/Deadline.h"
#include "ocrd/text/Text.h"

namespace varn::ocrd {

struct Recognition {
    std::vector<TextLine> lines;  // arranged (ArrangeLines)
    // The engine's own share of the work: its networks.
    double engineMs = 0;
    // The whole pipeline, from the picture's bytes to the arranged lines:
    // decoding, what the engine does around its own share, and the
    // post-processing. What a service adds lies outside it.
    double recognitionMs = 0;
};

class Recognizer {
public:
    virtual ~Recognizer() = default;
    // RequestError for a picture that cannot be decoded, and for one whose
    // decoding and recognition run past the deadline.
    virtual Recognition Recognize(std::string_view picture, const Deadline& deadline) = 0;
    // From another thread, for a stop that cannot wait: the recognition
    // under way gives up as soon as the engine can, inside a step as well
    // as between two, as if its deadline had passed, and so does every
    // later one: there is no undoing it. An engine that cannot stop inside
    // its steps leaves it to its deadline's cancel flag.
    virtual void Interrupt() {}
};

}  // namespace varn::ocrd
