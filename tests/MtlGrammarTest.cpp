// SPDX-License-Identifier: MIT
// The MTL grammar, file by file: what it accepts, what it rejects, and the
// table each file leaves, including what a rejected file stored before the
// statement at which it stopped.
#include "MtlTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// One input file and what reading it must leave behind. baseCases() writes the rows,
// grammarCases() adds copies with other line ends, and the parameterized test writes each text to
// disk, parses it twice and compares. The name becomes part of the test name, so it may hold only
// letters, digits and underscores and must be unique.
struct SGrammarCase {
    std::string name;
    std::string text; // line ends written as "\n"
    bool accepted;
    // Filled for rejected files too, because values stored before the failure stay. "<dir>" stands
    // for the directory holding the library, and a field that does not appear between the braces
    // was not changed from its default.
    std::string table; // describeTable() of the table afterwards
    // The copies must give the same outcome and table as the original, so a text that writes out
    // its own "\r" says no here.
    bool anyLineEnd;   // also run with "\r\n" and "\r" for every "\n"
};

// GoogleTest prints a failing parameter through this operator. Printing the name alone keeps
// control bytes and 400-digit numbers out of the messages; without the operator it would dump the
// raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const SGrammarCase& c) { return out << c.name; }

// As an integer this is just under 1e400, while the largest double is about 1.8e308. The rows that
// use it check that such a run of digits is rejected, after the decimal point as well as before
// it.
const std::string kDigits400 = std::string(400, '9');

// Texts are std::string because some hold bytes that end a C string: the row with "\0" needs its s
// suffix, or the text would stop at the first NUL. A hex escape takes in every hex digit after it,
// so a "\x.." followed by a letter from a to f or a digit has to be split into two literals.
std::vector<SGrammarCase> baseCases() {
    // Short names for the two flag columns. The first flag in a row is accepted, the last is
    // anyLineEnd, with the table between them.
    const bool yes = true, no = false;
    // Numbers are stored one by one as they are read, which explains the partial tables: "Kd 0.5"
    // replaces the first of the default 1,1,1 and then fails, leaving 0.5,1,1. Range is judged in
    // two steps: 1e39 is accepted but exceeds the largest float, about 3.4e38, and becomes inf,
    // while 1e-50 becomes 0. In ManyDigitsWithinDouble, 300 zeros and a 5 after the point make
    // 5e-301, and the exponent 302 brings that to 50.
    return {
        // Files as a whole.
        {"CommentMaterialDiffuse", "# c\nnewmtl red\nKd 1 0 0\n", yes, "red{Kd=1,0,0}", yes},
        {"NoFinalLineEnd", "# c\nnewmtl red\nKd 1 0 0", yes, "red{Kd=1,0,0}", yes},
        {"NoLeadingComment", "newmtl red\nKd 1 0 0\n", yes, "red{Kd=1,0,0}", yes},
        {"WhiteSpaceBeforeFirstMaterial", " \t\n\n  newmtl red\n", yes, "red{}", yes},
        {"SeveralComments", "# a\n#b\n\n   # c\t\n#\nnewmtl m\n", yes, "m{}", yes},
        {"CommentsOnly", "# only\n# comments\n", no, "", yes},
        {"WhiteSpaceOnly", " \n\t\n", no, "", yes},
        {"DiffuseBeforeFirstMaterial", "# c\nKd 1 0 0\nnewmtl m\n", no, "", yes},
        {"IgnoredBeforeFirstMaterial", "illum 2\nnewmtl m\n", no, "", yes},
        {"UnknownBeforeFirstMaterial", "# c\nKe 0 0 0\nnewmtl m\n", no, "", yes},
        {"ByteOrderMark", "\xEF\xBB\xBFnewmtl m\nKd 0 1 0\n", yes, "m{Kd=0,1,0}", yes},
        {"ByteOrderMarkThenComment", "\xEF\xBB\xBF# c\nnewmtl m\n", yes, "m{}", yes},
        {"ByteOrderMarkAfterWhiteSpace", "\n\xEF\xBB\xBFnewmtl m\n", no, "", yes},
        {"TruncatedByteOrderMark", "\xEF\xBBnewmtl m\n", no, "", yes},
        {"ByteOrderMarkTwice", "\xEF\xBB\xBF\xEF\xBB\xBFnewmtl m\n", no, "", yes},

        // Stored statements and their effects.
        {"AllStoredStatements", "newmtl m\nKa 0.1 0.2 0.3\nKd 0.4 0.5 0.6\nKs 0.7 0.75 0.9\nNs 10\nmap_Kd wood.png\n",
         yes, "m{Ka=0.1,0.2,0.3 Kd=0.4,0.5,0.6 Ks=0.7,0.75,0.9 Ns=10 map=<dir>/wood.png}", yes},
        {"TwoMaterials", "newmtl a\nKd 0 0 1\nnewmtl b\nNs 3\n", yes, "a{Kd=0,0,1} b{Ns=3}", yes},
        {"SameNameTwiceKeepsEarlierValues", "newmtl a\nKd 0.5 0.5 0.5\nNs 5\nnewmtl b\nnewmtl a\nNs 7\n", yes,
         "a{Kd=0.5,0.5,0.5 Ns=7} b{}", yes},
        {"EmptyName", "newmtl\nKd 0 0 1\n", yes, "{Kd=0,0,1}", yes},
        {"EmptyNameAtEndOfInput", "newmtl", yes, "{}", no},
        {"NameDirectlyAfterKeyword", "newmtlred\n", yes, "red{}", yes},
        {"NameAfterTabs", "newmtl\t\ta-b\t\t\n", yes, "a-b{}", yes},
        {"NameBytesKeptAsTheyAre", "newmtl \xD0\x9C\xE9#1\n", yes, "\xD0\x9C\xE9#1{}", yes},
        // A material name ends at white space; the rest of the line is read
        // as statements (here of unknown keywords, skipped).
        {"NameWithBlanks", "newmtl No Parameters\nKd 1 0.5 1\n", yes, "No{Kd=1,0.5,1}", yes},
        {"NameWithBlanksAndNumber", "newmtl Material 2\n", yes, "Material{}", yes},
        {"RestOfNameLineIsStatements", "newmtl a Kd 1 0 0\n", yes, "a{Kd=1,0,0}", yes},
        {"StatementsShareALine", "newmtl m Ka 1 1 1 Kd 0 0 0\tNs 3 # note\n", yes, "m{Ka=1,1,1 Kd=0,0,0 Ns=3}", yes},
        {"NumbersDirectlyAfterKeyword", "newmtl m\nKa1 2 3\nNs4\n", yes, "m{Ka=1,2,3 Ns=4}", yes},
        {"TabsAndRunsOfBlanks", "newmtl m\nKd\t1 \t 0  0\t\n", yes, "m{Kd=1,0,0}", yes},
        {"IndentedAndBlankLines", "newmtl m\n\n   \n\tKd 1 0 0\n  Ns 4\n\n", yes, "m{Kd=1,0,0 Ns=4}", yes},
        {"CommentAfterStatements", "newmtl m # c\nKd 1 0 0 # red\nNs 5#x\n", yes, "m{Kd=1,0,0 Ns=5}", yes},
        {"ValuesStoredUnchecked", "newmtl m\nKd -1 2 1e3\nNs -5\n", yes, "m{Kd=-1,2,1000 Ns=-5}", yes},
        {"FormFeedAndVerticalTabBetweenStatements", "newmtl m\f\vKd 1 0 0\v", yes, "m{Kd=1,0,0}", no},

        // Stored statements whose values do not fit: rejected, with what was
        // stored before the failure.
        {"AmbientWithTwoNumbers", "newmtl m\nKa 0.5 0.25\nKd 0 0 0\n", no, "m{Ka=0.5,0.25,0}", yes},
        {"DiffuseWithOneNumber", "newmtl m\nKd 0.5\n", no, "m{Kd=0.5,1,1}", yes},
        {"DiffuseWithFourNumbers", "newmtl m\nKd 0.1 0.2 0.3 0.4\n", no, "m{Kd=0.1,0.2,0.3}", yes},
        {"SpecularWithFourthNumberGlued", "newmtl m\nKs 0.1 0.2 0.3-4\n", no, "m{Ks=0.1,0.2,0.3}", yes},
        {"ShininessWithTwoNumbers", "newmtl m\nNs 5 6\n", no, "m{Ns=5}", yes},
        {"ShininessWithoutNumber", "newmtl m\nNs\n", no, "m{}", yes},
        {"LineEndBeforeLastNumber", "newmtl m\nKd 0 0\n0\n", no, "m{Kd=0,0,1}", yes},
        {"VerticalTabBetweenNumbers", "newmtl m\nKd 0\v0 0\n", no, "m{Kd=0,1,1}", no},
        {"DiffuseWithAWord", "newmtl m\nKd red\n", no, "m{}", yes},
        {"StatementsAfterFailureNotApplied", "newmtl a\nKd 0 0 0\nKs 1\nnewmtl b\nNs 2\n", no,
         "a{Kd=0,0,0 Ks=1,0.8,0.8}", yes},
        // A stored keyword followed by other bytes is that statement, and
        // held to its rule, not an unknown keyword to skip.
        {"StoredKeywordGluedToWord", "newmtl m\nKdx 1 1 1\n", no, "m{}", yes},
        {"StoredKeywordGluedToTwoNumbers", "newmtl m\nKd1 0\n", no, "m{Kd=1,0,1}", yes},
        {"ShininessKeywordPrefix", "newmtl m\nNsfoo 1\n", no, "m{}", yes},

        // Skipped statements.
        {"IgnoredKeywords",
         "newmtl m\nNi 1.5\nd 0.5\nillum 7\nsharpness 60\nmap_Ka a b c\nmap_Ks x\nmap_Bump -bm 1 n.png\n"
         "map_d a.png\nrefl -type sphere r.png\nKd 1 0 0\n",
         yes, "m{Kd=1,0,0}", yes},
        {"IgnoredKeywordsTakeAnyRest", "newmtl m\ndissolve 1 2 3\nNixx\nillumination\nd\n", yes, "m{}", yes},
        {"UnknownKeywords",
         "newmtl m\nKe 0 0 0\nTr 1\nTf 1 1 1\nbump b.png\ndisp d.png\ndecal x\nmap_Ns s.png\nnorm n.png\n"
         "Pr 0.5\nPm 0\naniso 1\nKd 0 1 0\n",
         yes, "m{Kd=0,1,0}", yes},
        {"UnknownKeywordAtEndOfInput", "newmtl m\nKe 1 1 1", yes, "m{}", no},
        {"UnknownKeywordsAfterStatementOnItsLine", "newmtl m Kd 0 0 1 Tr 0.5\n", yes, "m{Kd=0,0,1}", yes},
        {"UnknownKeywordOfGarbageBytes", "newmtl m\n\x01\x02\xff\xfe garbage\n\0\0\0\nKd 1 0 0\n"s, yes, "m{Kd=1,0,0}",
         yes},
        // Keywords match case-sensitively: in another letter case they are
        // unknown keywords, skipped, and store nothing.
        {"KeywordsInAnotherCase", "newmtl m\nka 1 1 1\nKD 0 0 0\nNS 3\nMap_Kd a.png\nmap_bump b.png\n", yes, "m{}",
         yes},
        {"NewmtlInAnotherCaseFirst", "NEWMTL m\n", no, "", yes},
        {"NewmtlInAnotherCaseLater", "newmtl a\nNewmtl b\nKd 0 0 0\n", yes, "a{Kd=0,0,0}", yes},

        // Numbers.
        {"TrailingDot", "newmtl m\nNs 5.\n", yes, "m{Ns=5}", yes},
        {"LeadingDot", "newmtl m\nNs .5\n", yes, "m{Ns=0.5}", yes},
        {"SignedLeadingDot", "newmtl m\nKd -.5 +.25 +2\n", yes, "m{Kd=-0.5,0.25,2}", yes},
        {"Exponents", "newmtl m\nKd 1e2 1E-2 2.5e+1\nNs 5.e1\n", yes, "m{Kd=100,0.01,25 Ns=50}", yes},
        {"ExponentWithoutDigits", "newmtl m\nNs 1e\n", no, "m{}", yes},
        {"ExponentSignWithoutDigits", "newmtl m\nNs 1e+\n", no, "m{}", yes},
        {"ExponentLetterThenBlank", "newmtl m\nKd 0 0 1E 2\n", no, "m{Kd=0,0,1}", yes},
        {"LoneSign", "newmtl m\nNs -\n", no, "m{}", yes},
        {"LoneDot", "newmtl m\nNs .\n", no, "m{}", yes},
        {"SignAndDot", "newmtl m\nNs +.\n", no, "m{}", yes},
        {"BlankInsideNumber", "newmtl m\nNs - 5\n", no, "m{}", yes},
        {"DoubleSign", "newmtl m\nNs +-5\n", no, "m{}", yes},
        {"IntegerDigitsBeyondDouble", "newmtl m\nKd 0.5 " + kDigits400 + " 0\n", no, "m{Kd=0.5,1,1}", yes},
        {"FractionDigitsBeyondDouble", "newmtl m\nKd 0.5 1." + kDigits400 + " 0\n", no, "m{Kd=0.5,1,1}", yes},
        {"ManyDigitsWithinDouble", "newmtl m\nNs 0." + std::string(300, '0') + "5e302\n", yes, "m{Ns=50}", yes},
        {"LongIntegerWithinDouble", "newmtl m\nNs " + std::string(300, '0') + "7\n", yes, "m{Ns=7}", yes},
        {"BeyondFloatIsInfinity", "newmtl m\nKd 1e39 -1e39 1e-50\nNs 1e400\n", yes, "m{Kd=inf,-inf,0 Ns=inf}", yes},

        // Texture statement: options, names with blanks, comments.
        {"TextureThenComment", "newmtl m\nmap_Kd wood.png # c\n", yes, "m{map=<dir>/wood.png}", yes},
        {"TextureNameWithBlanks", "newmtl m\nmap_Kd my  wood.png \t\n", yes, "m{map=<dir>/my  wood.png}", yes},
        {"TextureNameWithHashInside", "newmtl m\nmap_Kd a#b.png #c\n", yes, "m{map=<dir>/a#b.png}", yes},
        {"TextureNameIsRestOfLine", "newmtl m\nmap_Kd t.png Kd 1 0 0\n", yes, "m{map=<dir>/t.png Kd 1 0 0}", yes},
        {"TextureNameDirectlyAfterKeyword", "newmtl m\nmap_Kdx.png\n", yes, "m{map=<dir>/x.png}", yes},
        {"TextureNameEmpty", "newmtl m\nmap_Kd\nNs 2\n", yes, "m{Ns=2 map=<dir>}", yes},
        {"TextureNameOnlyComment", "newmtl m\nmap_Kd   # none\n", yes, "m{map=<dir>}", yes},
        {"TextureOffset", "newmtl m\nmap_Kd -o 0.1 0.2 0.0 texture.png\n", yes, "m{map=<dir>/texture.png}", yes},
        {"TextureOffsetAndScale", "newmtl m\nmap_Kd -o 0.1 0.2 0.0 -s 2.0 3.0 0.0 texture.png\n", yes,
         "m{map=<dir>/texture.png}", yes},
        {"TextureOptionsOneToThreeNumbers", "newmtl m\nmap_Kd -o 1 -s 1 2 -t 1 2 3 t.png\n", yes, "m{map=<dir>/t.png}",
         yes},
        {"TextureAllOptions",
         "newmtl m\nmap_Kd -blendu on -blendv off -cc on -clamp off -bm 0.5 -boost 2 -texres 512 -mm 0 1 "
         "-imfchan r -o 1 -s 1 1 1 -t 0 0 0 t.png\n",
         yes, "m{map=<dir>/t.png}", yes},
        {"TextureOptionsSeparatedByTabs", "newmtl m\nmap_Kd\t-s\t1\t1\t1\t\tt 1.png\n", yes, "m{map=<dir>/t 1.png}",
         yes},
        {"TextureNumberLikeName", "newmtl m\nmap_Kd -s 1 1 1 1.png\n", yes, "m{map=<dir>/1.png}", yes},
        {"TextureOptionsOnly", "newmtl m\nmap_Kd -s 1 1 1\nNs 2\n", yes, "m{Ns=2 map=<dir>}", yes},
        {"TextureFourthNumberIsName", "newmtl m\nmap_Kd -o 1 2 3 4 t.png\n", yes, "m{map=<dir>/4 t.png}", yes},
        // An option without its values, or with too few numbers, is read
        // past; what follows is the name.
        {"TextureShortOptionIsReadPast", "newmtl m\nmap_Kd -mm 1 t.png\n", yes, "m{map=<dir>/t.png}", yes},
        {"TextureBadSwitchIsReadPast", "newmtl m\nmap_Kd -clamp yes t.png\n", yes, "m{map=<dir>/yes t.png}", yes},
        {"TextureBadChannelIsReadPast", "newmtl m\nmap_Kd -imfchan q t.png\n", yes, "m{map=<dir>/q t.png}", yes},
        {"TextureOptionWithoutValueIsReadPast", "newmtl m\nmap_Kd -bm t.png\n", yes, "m{map=<dir>/t.png}", yes},
        {"TextureLoneOptionIsName", "newmtl m\nmap_Kd -bm\n", yes, "m{map=<dir>/-bm}", yes},
        {"TextureWordOptions", "newmtl m\nmap_Kd -colorspace sRGB -type sphere t.png\n", yes, "m{map=<dir>/t.png}",
         yes},
        {"TextureWordOptionLastWordIsName", "newmtl m\nmap_Kd -colorspace t.png\n", yes, "m{map=<dir>/t.png}", yes},
        {"TextureNameLikeAnOption", "newmtl m\nmap_Kd -orange.png\n", yes, "m{map=<dir>/-orange.png}", yes},
        {"TextureAtEndOfInput", "newmtl m\nmap_Kd -o 1", yes, "m{map=<dir>}", no},
        {"SecondTextureReplacesFirst", "newmtl m\nmap_Kd a.png\nmap_Kd b.png\n", yes, "m{map=<dir>/b.png}", yes},

        // Line ends written out.
        {"MixedLineEnds", "# c\r\nnewmtl a\rKd 1 0 0\nnewmtl b\r\n\r\rNs 3\n\r", yes, "a{Kd=1,0,0} b{Ns=3}", no},
        {"CarriageReturnEndsComment", "# c\rnewmtl a\r", yes, "a{}", no},
        {"CarriageReturnBeforeLastNumber", "newmtl m\rKd 1 0\r0\r", no, "m{Kd=1,0,1}", no},
        {"CarriageReturnEndsTextureName", "newmtl m\rmap_Kd a b.png \r\nNs 1", yes, "m{Ns=1 map=<dir>/a b.png}", no},
    };
}

// The text is taken by value, so the caller's string keeps its line ends. The searched string must
// not be empty, since an empty one is found at every position and the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    std::string::size_type at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Continues behind the inserted text. With "\n" replaced by "\r\n", "a\nb" is matched at 1
        // and the search goes on at 3; starting again at 1 would find the new "\n" and insert "\r"
        // forever.
        at += to.size();
    }
    return text;
}

// Turns a base row into one test, or into three when its line ends may vary. The result keeps each
// row next to its copies.
std::vector<SGrammarCase> grammarCases() {
    std::vector<SGrammarCase> cases;
    for (const SGrammarCase& c : baseCases()) {
        cases.push_back(c);
        if (!c.anyLineEnd) continue;
        // Copying the whole row carries over the expected outcome and table; only name and text
        // change below.
        SGrammarCase crlf = c, cr = c;
        // GoogleTest refuses two parameters of one suite with the same name, so each copy gets a
        // suffix.
        crlf.name += "_CRLF";
        // Both texts are made from the original one. Deriving the second from the first would
        // leave "\r\r" where a lone "\r" is wanted.
        crlf.text = replaceAll(c.text, "\n", "\r\n");
        cr.name += "_CR";
        cr.text = replaceAll(c.text, "\n", "\r");
        cases.push_back(crlf);
        cases.push_back(cr);
    }
    return cases;
}

// Has no state of its own; it only gives the parameter type to the macros below.
class MtlGrammar : public testing::TestWithParam<SGrammarCase> {};

// Parses the same file through both forms of the reader, into separate tables, so that the second
// run cannot profit from what the first one stored.
TEST_P(MtlGrammar, AcceptsOrRejectsAndStores) {
    const SGrammarCase& c = GetParam();
    CTempDir dir;
    const std::string path = dir.write("lib.mtl", c.text);
    std::map<std::string, SMaterial> table;

    // The capture has to be closed by GetCapturedStderr() before another can start. parseMtl()
    // returns a rejection as a value, so the closing call is reached for rejected files as well.
    testing::internal::CaptureStderr();
    const EMtlOutcome outcome = parseMtl(table, path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the reader logs nothing";

    // Comparing the names rather than the enumerators makes a failure read as words.
    EXPECT_STREQ(outcomeName(outcome), outcomeName(c.accepted ? Accepted : ParseError));
    // Checked whatever the outcome: a rejected file is not rolled back, and its row states what
    // remains.
    EXPECT_EQ(describeTable(table, dir.path()), c.table);

    // Keeping the extras beside changes neither the outcome nor the table,
    // and gives an entry for each material.
    std::map<std::string, SMaterial> withExtras;
    std::map<std::string, SMaterialExtras> extras;
    // Only the handlers change this value, so a call that returns normally counts as accepted.
    EMtlOutcome outcomeWithExtras = Accepted;
    try {
        // Called directly, so the exceptions have to be turned into an outcome here. The last
        // handler lets an unexpected exception show up as a mismatch below, with the remaining
        // checks still run.
        CMtlParser::parse(withExtras, extras, path);
    } catch (const CParseErrorException&) {
        outcomeWithExtras = ParseError;
    } catch (...) {
        outcomeWithExtras = OtherException;
    }
    EXPECT_STREQ(outcomeName(outcomeWithExtras), outcomeName(outcome));
    EXPECT_EQ(describeTable(withExtras, dir.path()), describeTable(table, dir.path()));
    // Equal sizes together with every material name found in the extras mean that both maps have
    // the same keys. Sizes alone would pass for different names, and the lookups alone would pass
    // if the extras held more. This holds for rejected files too, where both may be empty.
    EXPECT_EQ(extras.size(), table.size());
    for (const auto& entry : table) EXPECT_EQ(extras.count(entry.first), 1u) << entry.first;
}

// The last argument names each test after its row instead of its index, so a single one can be
// picked with a filter, for example Mtl/MtlGrammar.AcceptsOrRejectsAndStores/NoFinalLineEnd_CRLF.
INSTANTIATE_TEST_SUITE_P(Mtl, MtlGrammar, testing::ValuesIn(grammarCases()),
                         [](const testing::TestParamInfo<SGrammarCase>& info) { return info.param.name; });

} // namespace
