// SPDX-License-Identifier: MIT
#include "MtlExtrasReader.h"

#include "MtlGrammar.h"
#include "MtlMapManager.h"

#include <boost/spirit/include/classic.hpp>

#include <climits>
#include <cmath>
#include <initializer_list>

namespace {

// Three nested sets, each adding to the one before: space and tab, then \v and \f, then the line
// ends. They mirror blankChar, inlineWhiteChar and whiteChar in MtlGrammar.h and must stay equal
// to them, or a line would be split differently here than by the grammar.
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isInlineWhite(char c) { return isBlank(c) || c == '\v' || c == '\f'; }
bool isWhite(char c) { return isInlineWhite(c) || c == '\n' || c == '\r'; }

// The rules of MtlGrammar.h's texture options over one line of text. Each
// read takes the position by reference and moves it only when it matched.
class CArgumentScanner {
public:
    explicit CArgumentScanner(std::string_view text) : m_text(text) {}

    std::size_t size() const { return m_text.size(); }

    std::size_t skipBlanks(std::size_t at) const {
        while (at < m_text.size() && isBlank(m_text[at])) ++at;
        return at;
    }

    // A pure prefix test: "-t" also matches "-type", so callers check what stands behind the
    // keyword. at may equal the text's size but not exceed it, because the subtraction is unsigned
    // and would wrap round.
    bool startsWith(std::size_t at, std::string_view word) const {
        return m_text.size() - at >= word.size() && m_text.compare(at, word.size(), word) == 0;
    }

    bool argumentEnds(std::size_t at) const { return at == m_text.size() || isWhite(m_text[at]); }

    // A word that may be (part of) a name: begins with neither white space
    // nor "#"; returns its end, or npos.
    std::size_t nameWordEnd(std::size_t at) const {
        // The '#' test applies to the first character alone: "a#1" is one word, while "#1" is
        // none.
        if (at >= m_text.size() || isWhite(m_text[at]) || m_text[at] == '#') return std::string_view::npos;
        while (at < m_text.size() && !isWhite(m_text[at])) ++at;
        return at;
    }

    // One or more blanks, then a name word.
    bool nameWordFollows(std::size_t at) const {
        const std::size_t after = skipBlanks(at);
        return after > at && nameWordEnd(after) != std::string_view::npos;
    }

    // The grammar's number: the framework's real number, not followed by a
    // digit. Returns its length, 0 for none.
    std::size_t number(std::size_t at, double& value) const {
        using namespace boost::spirit::classic;
        const char* const first = m_text.data() + at;
        const char* const last = m_text.data() + m_text.size();
        // This is the parser the grammar itself uses, so both agree on where a number ends and on
        // which digit runs are refused. The parse may stop before last, since text normally
        // follows the number; callers judge what comes next.
        const functor_parser<CNumberParser> numberParser;
        double read = 0.0;
        const parse_info<const char*> info = parse(first, last, numberParser[([&read](double v) { read = v; })]);
        if (!info.hit || info.length == 0) return 0;
        value = read;
        return info.length;
    }

    // One or more blanks, a number, then white space or the end.
    bool numberArgument(std::size_t& at, float& value) const {
        const std::size_t start = skipBlanks(at);
        if (start == at) return false;
        double read = 0.0;
        const std::size_t length = number(start, read);
        // This keeps file names that begin with digits from being read as numbers: in "1.png" the
        // number takes "1." and the "p" behind it makes the argument fail, with at and value
        // untouched.
        if (length == 0 || !argumentEnds(start + length)) return false;
        value = static_cast<float>(read);
        at = start + length;
        return true;
    }

    bool switchArgument(std::size_t& at, bool& value) const {
        const std::size_t start = skipBlanks(at);
        if (start == at) return false;
        for (const char* word : {"on", "off"}) {
            const std::string_view w(word);
            if (!startsWith(start, w)) continue;
            // The first alternative that matches its text is taken.
            if (!argumentEnds(start + w.size())) return false;
            value = w == "on";
            at = start + w.size();
            return true;
        }
        return false;
    }

    bool channelArgument(std::size_t& at, char& value) const {
        const std::size_t start = skipBlanks(at);
        // Blanks at the end of the text bring start to the size, so this bound has to be tested
        // before the character is read.
        if (start == at || start >= m_text.size()) return false;
        const char c = m_text[start];
        if (c != 'r' && c != 'g' && c != 'b' && c != 'm' && c != 'l' && c != 'z') return false;
        if (!argumentEnds(start + 1)) return false;
        value = c;
        at = start + 1;
        return true;
    }

    // A word argument counts only when another word follows it, so that the
    // last word of a line stays the name.
    bool wordArgument(std::size_t& at, std::string& value) const {
        const std::size_t start = skipBlanks(at);
        if (start == at) return false;
        const std::size_t end = nameWordEnd(start);
        // In "-type sphere sky.png" the word "sphere" is taken because "sky.png" follows. In
        // "-type sky.png" nothing follows, so this fails and option() later reads past the bare
        // keyword, leaving "sky.png" as the name.
        if (end == std::string_view::npos || !nameWordFollows(end)) return false;
        value.assign(m_text.data() + start, end - start);
        at = end;
        return true;
    }

    // The first of words that the text at at begins with, or an empty view.
    std::string_view keywordOf(std::size_t at, std::initializer_list<const char*> words) const {
        for (const char* word : words)
            if (startsWith(at, word)) return std::string_view(word);
        return std::string_view();
    }

    // One option with its values, in the grammar's order of alternatives.
    bool option(std::size_t& at, STextureOptions& options) const {
        // p is a trial position. at and options change only once an alternative has all the values
        // it needs, so a failed one leaves the next to start from the same place with the options
        // as they were.
        std::size_t p = at;
        std::string_view key = keywordOf(at, {"-blendu", "-blendv", "-cc", "-clamp"});
        if (!key.empty()) {
            p = at + key.size();
            bool value = false;
            if (switchArgument(p, value)) {
                if (key == "-blendu")
                    options.blendU = value;
                else if (key == "-blendv")
                    options.blendV = value;
                else if (key == "-cc")
                    options.colourCorrection = value;
                else
                    options.clamp = value;
                at = p;
                return true;
            }
        }
        key = keywordOf(at, {"-bm", "-boost", "-texres"});
        if (!key.empty()) {
            p = at + key.size();
            float value = 0.0f;
            if (numberArgument(p, value)) {
                if (key == "-bm")
                    options.bumpMultiplier = value;
                else if (key == "-boost")
                    options.boost = value;
                else
                    options.resolution = value;
                at = p;
                return true;
            }
        }
        if (startsWith(at, "-mm")) {
            p = at + 3;
            float base = 0.0f;
            float gain = 0.0f;
            // Both numbers go into locals first, so "-mm 1 wood.png" leaves the range as it was;
            // the fallback at the end then skips the keyword and the 1.
            if (numberArgument(p, base) && numberArgument(p, gain)) {
                options.rangeBase = base;
                options.rangeGain = gain;
                at = p;
                return true;
            }
        }
        // "-texres" and "-type" match "-t" here too, but the character behind "-t" is then no
        // blank, so numberArgument refuses and they pass on to the later alternatives.
        key = keywordOf(at, {"-o", "-s", "-t"});
        if (!key.empty()) {
            p = at + key.size();
            float values[3];
            if (numberArgument(p, values[0])) {
                float* target = key == "-o" ? options.offset : (key == "-s" ? options.scale : options.turbulence);
                // Only the components written in the text are replaced: "-s 2" sets scale[0] and
                // leaves the other two at what options already held.
                target[0] = values[0];
                // "-s 1 2" then " 3": the grammar's optional parts, greedy.
                std::size_t q = p;
                if (numberArgument(q, values[1])) {
                    target[1] = values[1];
                    p = q;
                    // The third number is tried only after a second was found. With "-s 1 1 1
                    // 1.png" all three are taken and "1.png" remains for the name.
                    if (numberArgument(q, values[2])) {
                        target[2] = values[2];
                        p = q;
                    }
                }
                at = p;
                return true;
            }
        }
        if (startsWith(at, "-imfchan")) {
            p = at + 8;
            char channel = 0;
            if (channelArgument(p, channel)) {
                options.channel = channel;
                at = p;
                return true;
            }
        }
        key = keywordOf(at, {"-type", "-colorspace"});
        if (!key.empty()) {
            p = at + key.size();
            std::string word;
            if (wordArgument(p, word)) {
                (key == "-type" ? options.type : options.colourSpace) = word;
                at = p;
                return true;
            }
        }
        // An option without its values, or with too few numbers, when a word
        // follows: read past, so that it does not become part of the name. Longer keywords first,
        // where one begins another.
        key = keywordOf(at, {"-blendu", "-blendv", "-boost", "-bm", "-cc", "-clamp", "-colorspace", "-imfchan", "-mm",
                             "-o", "-s", "-texres", "-type", "-t"});
        // Reached when no alternative above accepted its values. A keyword with nothing behind it
        // is not consumed, so a line ending in "-clamp" has that word as its file name.
        if (!key.empty() && nameWordFollows(at + key.size())) {
            at += key.size();
            for (;;) {
                std::size_t q = at;
                float ignored = 0.0f;
                // A number is skipped only while another word remains behind it. For "-mm 1" at
                // the line's end the 1 is therefore kept as the name.
                if (!numberArgument(q, ignored) || !nameWordFollows(q)) break;
                at = q;
            }
            return true;
        }
        // at has not moved, so the caller's loop ends with it at the start of the file name.
        return false;
    }

    // The result is a view into the scanned text with inner blanks kept as written. end marks the
    // end of the last accepted word, so "wood dark.png  # old" gives "wood dark.png": the blanks
    // are passed over by next, but the "#" word stops the loop before end moves.
    std::string_view name(std::size_t at) const {
        std::size_t end = nameWordEnd(at);
        if (end == std::string_view::npos) return std::string_view();
        for (;;) {
            std::size_t next = end;
            while (next < m_text.size() && isInlineWhite(m_text[next])) ++next;
            if (next == end) break;
            const std::size_t wordEnd = nameWordEnd(next);
            if (wordEnd == std::string_view::npos) break;
            end = wordEnd;
        }
        return m_text.substr(at, end - at);
    }

private:
    std::string_view m_text;
};

// Up to count numbers separated by white space; returns how many were read.
// A number must end at white space or the end of the text.
int readNumbers(std::string_view text, float* values, int count) {
    const CArgumentScanner scanner(text);
    std::size_t at = 0;
    int read = 0;
    while (read < count) {
        while (at < text.size() && isInlineWhite(text[at])) ++at;
        double value = 0.0;
        const std::size_t length = scanner.number(at, value);
        // Reading stops at the first misfit and keeps what came before: "1 2 x" returns 2. Entries
        // of values beyond the returned count are not written, and text after count numbers is not
        // looked at.
        if (length == 0 || !scanner.argumentEnds(at + length)) break;
        values[read++] = static_cast<float>(value);
        at += length;
    }
    return read;
}

// arguments must start behind the blanks, because an option or name is looked for at position 0.
// The options start from their defaults and every field set here is overwritten, so nothing of an
// earlier statement for the same map survives. A statement without a name leaves file empty.
void readMap(std::string_view arguments, STextureMap& map, const CMtlMapManager& manager) {
    STextureOptions options;
    const std::size_t nameStart = CMtlExtrasReader::readTextureOptions(arguments, options);
    const std::string_view name = CMtlExtrasReader::textureName(arguments.substr(nameStart));
    map.options = options;
    map.file = name.empty() ? std::string() : manager.getTexturePath(std::string(name));
    map.libraryDirectory = manager.getBasePath().string();
}

} // namespace

// Options not mentioned in text keep the values the caller passed in, and a repeated option
// overrides the earlier one. The loop ends because each accepted option moves at by at least its
// keyword. The result may equal text.size(), which is still valid for substr.
std::size_t CMtlExtrasReader::readTextureOptions(std::string_view text, STextureOptions& options) {
    const CArgumentScanner scanner(text);
    std::size_t at = 0;
    while (scanner.option(at, options)) at = scanner.skipBlanks(at);
    return at;
}

// The view returned points into text and not into the temporary scanner, so it is valid as long as
// the caller's characters are.
std::string_view CMtlExtrasReader::textureName(std::string_view text) { return CArgumentScanner(text).name(0); }

void CMtlExtrasReader::keepStatement(std::string_view statement, SMaterialExtras& extras,
                                     const CMtlMapManager& manager) {
    std::size_t keywordEnd = 0;
    while (keywordEnd < statement.size() && !isWhite(statement[keywordEnd])) ++keywordEnd;
    // Keywords are compared whole. The grammar's table matches "d" as a prefix, so a line such as
    // "dummy 1" arrives here too, and it matches no branch and stores nothing.
    const std::string_view keyword = statement.substr(0, keywordEnd);
    const std::string_view rest = statement.substr(keywordEnd);
    // A map's arguments begin after the blanks behind its keyword, as map_Kd's do.
    std::size_t argumentsStart = 0;
    while (argumentsStart < rest.size() && isBlank(rest[argumentsStart])) ++argumentsStart;
    const std::string_view arguments = rest.substr(argumentsStart);

    float values[3] = {0.0f, 0.0f, 0.0f};
    if (keyword == "d" || keyword == "Tr") {
        // "d -halo 0.5": the halo form keeps its factor as the dissolve.
        std::string_view numbers = rest;
        // The size is tested before arguments[5] is read, and the white space test keeps a word
        // like "-halox" from counting as the halo form.
        if (keyword == "d" && arguments.compare(0, 5, "-halo") == 0 && (arguments.size() == 5 || isWhite(arguments[5])))
            numbers = arguments.substr(5);
        // In the numeric branches a has flag is set only after its value was read, so a statement
        // that does not fit leaves the value and flag of an earlier one in place.
        if (readNumbers(numbers, values, 1) != 1) return;
        extras.hasDissolve = true;
        // Both keywords share one field, and the later statement wins. "Tr 0.25" is turned round
        // and stored as a dissolve of 0.75.
        extras.dissolve = keyword == "d" ? values[0] : 1.0f - values[0];
    } else if (keyword == "Ke") {
        const int read = readNumbers(rest, values, 3);
        if (read == 0) return;
        extras.hasEmission = true;
        // Components not given take the first value, so "Ke 0.5" stores 0.5 for red, green and
        // blue.
        for (int i = 0; i < 3; ++i) extras.emission[i] = i < read ? values[i] : values[0];
        extras.emission[3] = 1.0f;
    } else if (keyword == "illum") {
        if (readNumbers(rest, values, 1) != 1) return;
        const float value = values[0];
        // Converting a float outside the range of int is undefined, so such values are dropped
        // first. INT_MAX rounds up to 2147483648 as a float, which is why the upper test is
        // strict. The negated form also refuses a NaN. The cast below then cuts off the fraction:
        // 2.7 becomes 2.
        if (!(value >= static_cast<float>(INT_MIN) && value < static_cast<float>(INT_MAX))) return;
        extras.hasIllum = true;
        extras.illum = static_cast<int>(value);
    } else if (keyword == "Ni") {
        if (readNumbers(rest, values, 1) != 1) return;
        extras.hasRefractionIndex = true;
        extras.refractionIndex = values[0];
    } else if (keyword == "Pr") {
        if (readNumbers(rest, values, 1) != 1) return;
        extras.hasRoughness = true;
        extras.roughness = values[0];
    } else if (keyword == "Pm") {
        if (readNumbers(rest, values, 1) != 1) return;
        extras.hasMetallic = true;
        extras.metallic = values[0];
    } else if (keyword == "map_d") {
        readMap(arguments, extras.alphaMap, manager);
    } else if (keyword == "map_Ke") {
        readMap(arguments, extras.emissionMap, manager);
    } else if (keyword == "map_Ks") {
        readMap(arguments, extras.specularMap, manager);
    } else if (keyword == "map_Ns") {
        readMap(arguments, extras.shininessMap, manager);
    } else if (keyword == "map_Bump" || keyword == "map_bump" || keyword == "bump" || keyword == "norm") {
        readMap(arguments, extras.bumpMap, manager);
        // The four keywords fill the same map, so the flag is written each time: a "bump" after a
        // "norm" replaces the map and sets the flag back to false.
        extras.bumpIsNormalMap = keyword == "norm";
    } else if (keyword == "map_Pr") {
        readMap(arguments, extras.roughnessMap, manager);
    } else if (keyword == "map_Pm") {
        readMap(arguments, extras.metallicMap, manager);
    }
}
