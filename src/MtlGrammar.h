// SPDX-License-Identifier: MIT
// MtlGrammar.h - the grammar a whole MTL material library must match.
//
// Matching is byte by byte over the file read into memory, without implicit skipping:
// every blank the format allows is written out below. Actions run as soon as
// their value has matched and are not undone when the statement then fails,
// so a rejected file leaves in the table what was stored up to that point.
//
// Besides the six stored statements, exporters write many more (Ke, Tr, Tf,
// bump, norm, Pr, ...); a statement of any other keyword is skipped to its
// line end. A statement that begins with a stored keyword is held to that
// statement's rule, though: a Kd with two numbers, or with a fourth, rejects
// the file instead of being skipped half-applied.
#ifndef TESSALOOM_MTLGRAMMAR_H
#define TESSALOOM_MTLGRAMMAR_H

#include "MtlActions.h"

#include <boost/spirit/include/classic.hpp>

#include <cstddef>

// The framework's real-number parser, except that a number whose fraction
// digits overflow a double is no number: the framework's parser would stop
// in the middle of the digit run and leave the rest as a second number.
struct CNumberParser {
    typedef double result_t;

    template <typename ScannerT>
    std::ptrdiff_t operator()(const ScannerT& scan, result_t& result) const {
        const typename ScannerT::iterator_t start = scan.first;
        const boost::spirit::classic::match<double> hit = boost::spirit::classic::real_p.parse(scan);
        if (!hit || (!scan.at_end() && *scan >= '0' && *scan <= '9')) {
            scan.first = start;
            return -1;
        }
        result = hit.value();
        return scan.first - start;
    }
};

class CMtlGrammar : public boost::spirit::classic::grammar<CMtlGrammar> {
public:
    explicit CMtlGrammar(CMtlActions& actions) : m_actions(actions) {}

    template <typename ScannerT>
    struct definition {
        explicit definition(const CMtlGrammar& self) {
            using namespace boost::spirit::classic;
            const CMtlActions& act = self.m_actions;

            // Byte classes. Plain expressions rather than rules: the
            // lookaheads below run them with a scanner of another type.
            const auto blankChar = ch_p(' ') | ch_p('\t');
            const auto lineEndChar = ch_p('\r') | ch_p('\n');
            const auto whiteChar = blankChar | lineEndChar | ch_p('\v') | ch_p('\f');
            const auto inlineWhiteChar = blankChar | ch_p('\v') | ch_p('\f');
            const auto lineEnd = str_p("\r\n") | ch_p('\r') | ch_p('\n');
            const auto restOfLine = *(anychar_p - lineEndChar);
            const functor_parser<CNumberParser> number;
            // A value of a stored statement after its last one: too many values.
            const auto noFurtherNumber = ~eps_p(*blankChar >> number);
            const auto storedKeyword =
                str_p("newmtl") | str_p("map_Kd") | str_p("Ka") | str_p("Kd") | str_p("Ks") | str_p("Ns");

            blanks = *blankChar;
            whiteSpace = *whiteChar;
            word = *(anychar_p - whiteChar);
            keyword = +(anychar_p - whiteChar);
            comments = +(ch_p('#') >> restOfLine >> !lineEnd >> whiteSpace);

            ignoredKeywords.add("Ni", 0)("d", 0)("illum", 0)("sharpness", 0)("map_Ka", 0)("map_Ks", 0)("map_Bump", 0)(
                "map_d", 0)("refl", 0);

            newmtlStatement = str_p("newmtl") >> blanks >> word[act.m_setMaterial] >> whiteSpace;
            ambientStatement = str_p("Ka") >> blanks >> number[act.m_setComponent[0]] >> blanks >>
                               number[act.m_setComponent[1]] >> blanks >> number[act.m_setComponent[2]] >>
                               noFurtherNumber >> whiteSpace;
            diffuseStatement = str_p("Kd") >> blanks >> number[act.m_setComponent[3]] >> blanks >>
                               number[act.m_setComponent[4]] >> blanks >> number[act.m_setComponent[5]] >>
                               noFurtherNumber >> whiteSpace;
            specularStatement = str_p("Ks") >> blanks >> number[act.m_setComponent[6]] >> blanks >>
                                number[act.m_setComponent[7]] >> blanks >> number[act.m_setComponent[8]] >>
                                noFurtherNumber >> whiteSpace;
            shininessStatement = str_p("Ns") >> blanks >> number[act.m_setShininess] >> noFurtherNumber >> whiteSpace;

            // Texture options and their arguments; each argument ends at
            // white space, so "-s 1 1 1 1.png" leaves "1.png" as the name.
            const auto argumentEnd = eps_p(whiteChar) | end_p;
            const auto numberArgument = +blankChar >> number >> argumentEnd;
            const auto switchArgument = +blankChar >> (str_p("on") | str_p("off")) >> argumentEnd;
            const auto channelArgument =
                +blankChar >> (ch_p('r') | ch_p('g') | ch_p('b') | ch_p('m') | ch_p('l') | ch_p('z')) >> argumentEnd;
            // A word that may be (part of) a texture name.
            const auto nameWord = (anychar_p - whiteChar - ch_p('#')) >> *(anychar_p - whiteChar);
            const auto nameWordFollows = eps_p(+blankChar >> nameWord);
            // A word argument ("-colorspace sRGB") only where a further word
            // follows, so that the last word stays the name; an option
            // written without its values ("-clamp wood.png"), or with too
            // few ("-mm 1 wood.png"), likewise, and then it is read past with
            // the numbers it has rather than taken into the name. (The longer
            // of two keywords that begin alike comes first.)
            const auto wordArgument = +blankChar >> nameWord >> nameWordFollows;
            textureOption =
                (str_p("-blendu") | str_p("-blendv") | str_p("-cc") | str_p("-clamp")) >> switchArgument |
                (str_p("-bm") | str_p("-boost") | str_p("-texres")) >> numberArgument |
                str_p("-mm") >> numberArgument >> numberArgument |
                (str_p("-o") | str_p("-s") | str_p("-t")) >> numberArgument >> !(numberArgument >> !numberArgument) |
                str_p("-imfchan") >> channelArgument | (str_p("-type") | str_p("-colorspace")) >> wordArgument |
                (str_p("-blendu") | str_p("-blendv") | str_p("-boost") | str_p("-bm") | str_p("-cc") | str_p("-clamp") |
                 str_p("-colorspace") | str_p("-imfchan") | str_p("-mm") | str_p("-o") | str_p("-s") |
                 str_p("-texres") | str_p("-type") | str_p("-t")) >>
                    nameWordFollows >> *(numberArgument >> nameWordFollows);
            // The rest of the line, up to a '#' that begins a word; words
            // inside the name may be separated by blanks, trailing ones are
            // not part of it.
            textureName = !(nameWord >> *(+inlineWhiteChar >> nameWord));
            textureStatement = str_p("map_Kd") >> blanks >> (*(textureOption >> blanks))[act.m_setTextureOptions] >>
                               textureName[act.m_setTexture] >> whiteSpace;

            // The statements skipped here are handed, keyword to line end,
            // to the reader of the kept extras (MtlExtrasReader.h), which
            // changes neither what is accepted nor the table.
            ignoredStatement = (ignoredKeywords >> restOfLine)[act.m_keepStatement] >> whiteSpace;
            unknownStatement = ~eps_p(storedKeyword) >> (keyword >> restOfLine)[act.m_keepStatement] >> whiteSpace;

            // A byte-order mark is written by some editors; before the first
            // material only white space and comments may stand.
            mtlFile = !str_p("\xEF\xBB\xBF") >> whiteSpace >> !comments >> newmtlStatement >>
                      *(comments | newmtlStatement | ambientStatement | diffuseStatement | specularStatement |
                        shininessStatement | textureStatement | ignoredStatement | unknownStatement);
        }

        const boost::spirit::classic::rule<ScannerT>& start() const { return mtlFile; }

        boost::spirit::classic::rule<ScannerT> mtlFile, newmtlStatement, ambientStatement, diffuseStatement,
            specularStatement, shininessStatement, textureStatement, ignoredStatement, unknownStatement, comments, word,
            keyword, blanks, whiteSpace, textureOption, textureName;
        boost::spirit::classic::symbols<int> ignoredKeywords;
    };

    CMtlActions& m_actions;
};

#endif
