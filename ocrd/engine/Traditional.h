#pragma once
// Readings of a Traditional Chinese capture put right. The recogniser's
// alphabet holds about 580 Traditional characters, and a Traditional glyph it
// lacks comes out as its Simplified form, as a look-alike, or not at all.
// What the reading shows of such glyphs (the runners-up, the steps where the
// blank won narrowly, a blank a glyph wide) brings the Simplified form back;
// OpenCC then writes the line in Traditional (ChineseScripts).
#include <cstddef>
#include <vector>

#include "ocrd/engine/PpOcr.h"
#include "ocrd/text/Script.h"

namespace varn::ocrd::ppocr {

// What the recogniser's classes are to Traditional text: each one's script,
// and whether it stands in for Traditional characters the alphabet lacks (a
// Simplified character none of whose Traditional forms is a class: 页 for
// 頁, 储 for 儲).
class ClassScripts {
public:
    ClassScripts() = default;
    ClassScripts(const Keys& keys, const ChineseScripts& scripts);
    Script Of(size_t cls) const { return cls < script_.size() ? script_[cls] : Script::Both; }
    bool StandsIn(size_t cls) const { return cls < standsIn_.size() && standsIn_[cls]; }

    // Classes set by hand, for tests: `standsIn` is a subset of `simplified`.
    static ClassScripts Of(size_t classes, const std::vector<size_t>& simplified,
                           const std::vector<size_t>& traditional, const std::vector<size_t>& standsIn);

private:
    std::vector<Script> script_;
    std::vector<bool> standsIn_;
};

// How many characters of each script the reading holds.
void CountScripts(const Reading& reading, const ClassScripts& scripts, ScriptCount& count);

// A character of both scripts gives way to a runner-up of one script: with
// less than kDoubtSure, to one that stands in for a lacking character with
// at least kStandInRunnerUp ("頁" read as "真" beside "页"); with less than
// kDoubtUnsure, to any with at least kScriptRunnerUp. A lapse becomes its
// likeliest character with at least kLapseAny, or a stand-in with at least
// kStandInRunnerUp, or a character of one script with at least
// kLapseScript ("邊", "儲" left out). The lapses are used up.
constexpr float kDoubtSure = 0.95F;
constexpr float kDoubtUnsure = 0.8F;
constexpr float kStandInRunnerUp = 0.02F;
constexpr float kScriptRunnerUp = 0.1F;
constexpr float kLapseAny = 0.1F;
constexpr float kLapseScript = 0.05F;
void ReadAsTraditional(Reading& reading, const ClassScripts& scripts, const Keys& keys);

// Where a reading left a glyph out with no trace in its scores: between two
// neighbouring wide characters (ideographs or wide punctuation) standing
// kMissedPitch times the reading's usual pitch apart or more, the crop's
// columns between their cells. The usual pitch is the lower quartile of
// the wide neighbours' distances (half of them may have lost a glyph), and
// needs kMissedPairs of them. `width` is the crop's.
constexpr double kMissedPitch = 1.5;
constexpr size_t kMissedPairs = 3;
struct MissedGlyph {
    size_t before = 0;     // the index of the character it goes before
    int from = 0, to = 0;  // crop columns, `to` exclusive
};
std::vector<MissedGlyph> FindMissedGlyphs(const Reading& reading, int width, RecognitionWidths widths, int steps);

// The glyph's own reading, when it is at least kMissedConfidence sure,
// put into the reading before character `glyph.before`.
constexpr float kMissedConfidence = 0.5F;
void InsertMissed(Reading& reading, const MissedGlyph& glyph, const Reading& own);

}  // namespace varn::ocrd::ppocr
