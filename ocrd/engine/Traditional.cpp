/*
 * Repairs a reading using what ClassScripts works out once per class. CountScripts gathers the
 * evidence for the script; ReadAsTraditional swaps doubtful characters for runners-up and fills
 * lapses in. For glyphs that left no trace, FindMissedGlyphs gives the columns to read again and
 * InsertMissed puts that reading in. Its indices hold only until the reading changes, so several
 * glyphs must go in from last to first, with no ReadAsTraditional in between.
 */
#include "ocrd/engine/Traditional.h"

#include <algorithm>
#include <set>
#include <string>

namespace varn::ocrd::ppocr {
namespace {

// The runner-up a character of both scripts gives way to; null for none.
const Candidate* RunnerUp(const ReadCharacter& c, const ClassScripts& scripts) {
    if (scripts.Of(c.cls) != Script::Both || c.probability >= kDoubtSure) return nullptr;
    for (const Candidate& other : c.others) {
        if (scripts.StandsIn(other.cls) && other.probability >= kStandInRunnerUp) return &other;
        if (c.probability < kDoubtUnsure && scripts.Of(other.cls) != Script::Both &&
            other.probability >= kScriptRunnerUp)
            return &other;
    }
    return nullptr;
}

// The character a lapse becomes; null for none.
const Candidate* LapseCharacter(const Lapse& lapse, const ClassScripts& scripts) {
    for (const Candidate& c : lapse.candidates) {
        if (c.probability >= kLapseAny || (scripts.StandsIn(c.cls) && c.probability >= kStandInRunnerUp) ||
            (scripts.Of(c.cls) != Script::Both && c.probability >= kLapseScript))
            return &c;
    }
    return nullptr;
}

bool IsWide(const ReadCharacter& c) {
    const std::u32string cp = DecodeUtf8(c.text);
    return cp.size() == 1 && (IsIdeograph(cp[0]) || IsWidePunctuation(cp[0]));
}

}  // namespace

ClassScripts::ClassScripts(const Keys& keys, const ChineseScripts& scripts) {
    std::set<std::string, std::less<>> known;
    // All characters are gathered first, since a class's Traditional form may have a later index
    // than the class itself.
    for (size_t c = 0; c < keys.classes(); ++c) known.emplace(keys.Character(c));
    for (size_t c = 0; c < keys.classes(); ++c) {
        script_.push_back(scripts.Of(keys.Character(c)));
        const std::vector<std::string> forms = scripts.TraditionalForms(keys.Character(c));
        standsIn_.push_back(!forms.empty() && std::none_of(forms.begin(), forms.end(), [&](const std::string& f) {
            return known.count(f) > 0;
        }));
    }
}

// Indices must be below `classes`, as they are not checked; a class in both script lists ends up
// Traditional.
ClassScripts ClassScripts::Of(size_t classes, const std::vector<size_t>& simplified,
                              const std::vector<size_t>& traditional, const std::vector<size_t>& standsIn) {
    ClassScripts out;
    out.script_.assign(classes, Script::Both);
    out.standsIn_.assign(classes, false);
    for (size_t c : simplified) out.script_[c] = Script::Simplified;
    for (size_t c : traditional) out.script_[c] = Script::Traditional;
    for (size_t c : standsIn) out.standsIn_[c] = true;
    return out;
}

// Adds to `count` without resetting it, so one count can run over many readings. Characters of
// both scripts count for neither.
void CountScripts(const Reading& reading, const ClassScripts& scripts, ScriptCount& count) {
    for (const ReadCharacter& c : reading.characters) {
        const Script s = scripts.Of(c.cls);
        count.simplified += s == Script::Simplified ? 1 : 0;
        count.traditional += s == Script::Traditional ? 1 : 0;
    }
}

void ReadAsTraditional(Reading& reading, const ClassScripts& scripts, const Keys& keys) {
    for (ReadCharacter& c : reading.characters) {
        // The new character is complete before it is assigned, so `other`, which points into the
        // old one's runners-up, is still valid while it is read.
        if (const Candidate* other = RunnerUp(c, scripts))
            c = {std::string(keys.Character(other->cls)), c.step, other->cls, other->probability, {}};
    }
    for (const Lapse& lapse : reading.lapses) {
        const Candidate* pick = LapseCharacter(lapse, scripts);
        if (!pick || keys.Character(pick->cls) == " ") continue;
        // Keeps the characters in step order: with steps 4, 9 and 15, a lapse at 11 goes before
        // 15.
        const auto at = std::find_if(reading.characters.begin(), reading.characters.end(), [&](const ReadCharacter& c) {
            return c.step > lapse.step;
        });
        reading.characters.insert(
            at, {std::string(keys.Character(pick->cls)), lapse.step, pick->cls, pick->probability, {}});
    }
    // A second call would otherwise insert the same characters again.
    reading.lapses.clear();
}

std::vector<MissedGlyph> FindMissedGlyphs(const Reading& reading, int width, RecognitionWidths widths, int steps) {
    const std::vector<ReadCharacter>& chars = reading.characters;
    const auto column = [&](size_t i) { return StepColumn(chars[i].step, width, widths, steps); };
    std::vector<double> pitches;
    for (size_t i = 1; i < chars.size(); ++i)
        if (IsWide(chars[i - 1]) && IsWide(chars[i])) pitches.push_back(column(i) - column(i - 1));
    if (pitches.size() < kMissedPairs) return {};
    // With distances 30, 30, 30 and 64 the pitch is 30, and a gap counts from 45 up.
    const double pitch = Fractile(std::move(pitches), 4);
    std::vector<MissedGlyph> missed;
    for (size_t i = 1; i < chars.size(); ++i) {
        if (!IsWide(chars[i - 1]) || !IsWide(chars[i]) || column(i) - column(i - 1) < kMissedPitch * pitch) continue;
        // Half a pitch on each side belongs to the neighbours: middles at 100 and 164 with a pitch
        // of 30 leave columns 115 to 149.
        const int from = static_cast<int>(column(i - 1) + pitch / 2), to = static_cast<int>(column(i) - pitch / 2);
        if (to > from) missed.push_back({i, from, to});
    }
    return missed;
}

void InsertMissed(Reading& reading, const MissedGlyph& glyph, const Reading& own) {
    auto& chars = reading.characters;
    // The glyph needs a neighbour on both sides, as its step is taken from theirs.
    if (own.characters.empty() || own.confidence < kMissedConfidence || glyph.before == 0 ||
        glyph.before >= chars.size())
        return;
    const int step = (chars[glyph.before - 1].step + chars[glyph.before].step) / 2;
    std::vector<ReadCharacter> inserted = own.characters;
    // The steps of `own` count within its own small crop, so all its characters take the midpoint
    // instead: between 10 and 17, that is 13.
    for (ReadCharacter& c : inserted) c.step = step;
    chars.insert(chars.begin() + static_cast<std::ptrdiff_t>(glyph.before), inserted.begin(), inserted.end());
}

}  // namespace varn::ocrd::ppocr
