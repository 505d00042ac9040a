// SPDX-License-Identifier: MIT
// MtlExtrasReader.h - reads the statements kept in SMaterialExtras out of
// the text that the MTL grammar matched for them.
//
// The grammar decides which files are accepted and what enters the material
// table; it hands the reader the text of each statement it skips (keyword
// and the rest of the line) and of the options of each map_Kd. Nothing read
// here can reject a file or change the table: a statement whose values do
// not fit is simply not kept.
//
// Map statements (map_d, map_Ks, map_Bump, ...) are split into options and
// file name by the same rules the grammar applies to map_Kd (MtlGrammar.h):
// an option is one of -blendu -blendv -cc -clamp (on|off), -bm -boost
// -texres (one number), -mm (two), -o -s -t (one to three), -imfchan
// (r|g|b|m|l|z), -type -colorspace (a word, when another word follows), or
// any of these keywords without its values (or with numbers too few), when
// another word follows, which changes nothing; the
// name is the rest of the line up to a "#" that begins a word, trailing
// blanks dropped.
#ifndef TESSALOOM_MTLEXTRASREADER_H
#define TESSALOOM_MTLEXTRASREADER_H

#include "MaterialExtras.h"

#include <cstddef>
#include <string>
#include <string_view>

class CMtlMapManager;

class CMtlExtrasReader {
public:
    // One skipped statement, from its keyword to its line end: stored into
    // extras when its keyword is a kept one and its values fit. Map file
    // names are resolved through manager as the diffuse texture's are.
    static void keepStatement(std::string_view statement, SMaterialExtras& extras, const CMtlMapManager& manager);

    // Reads the options at the start of text into options; returns where
    // the first text that is no option begins (after the blanks behind the
    // last option).
    static std::size_t readTextureOptions(std::string_view text, STextureOptions& options);

    // The file name at the start of text (which stops at the line end).
    static std::string_view textureName(std::string_view text);
};

#endif
