// SPDX-License-Identifier: MIT
// The MTL parser on arbitrary bytes: every input is either accepted or
// rejected with CParseErrorException; anything else that escapes, and every
// sanitizer report, is a finding.
//
// The grammar then runs once more over an exactly sized heap copy of the
// bytes, as the parser runs it over the mapping: a read one byte past a
// mapping's end goes unseen while it stays inside the last page, past a heap
// block the sanitizer stops it. That run also keeps the extras (whose reader
// looks to the end of a line), which must change nothing: both runs must
// accept alike and leave the same table, and the extras an entry for each
// material. The mapped file read once more with its extras must give the
// same table and the same extras as the heap copy.
#include "FuzzInput.h"

#include "Exception.h"
#include "Material.h"
#include "MtlActions.h"
#include "MtlGrammar.h"
#include "MtlMapManager.h"
#include "MtlParser.h"
#include "PathRules.h"
#include "SameLoad.h"

#include <boost/spirit/include/classic.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = writeFuzzFile("library.mtl", data, size);
    std::map<std::string, SMaterial> materials;
    bool accepted = true;
    try {
        CMtlParser::parse(materials, path);
    } catch (const CParseErrorException& error) {
        if (error.getLine() != -1) std::abort();
        accepted = false;
    }

    std::unique_ptr<char[]> copy(new char[size == 0 ? 1 : size]);
    if (size > 0) std::memcpy(copy.get(), data, size);
    std::map<std::string, SMaterial> fromHeap;
    std::map<std::string, SMaterialExtras> extras;
    CMtlMapManager manager(fromHeap, extras, CPathRules::directoryOf(path));
    CMtlActions actions(manager);
    CMtlGrammar grammar(actions);
    const char* const first = copy.get();
    manager.setTextEnd(first + size);
    const boost::spirit::classic::parse_info<const char*> info =
        boost::spirit::classic::parse(first, first + size, grammar);

    std::map<std::string, SMaterial> withExtras;
    std::map<std::string, SMaterialExtras> mappedExtras;
    bool acceptedWithExtras = true;
    try {
        CMtlParser::parse(withExtras, mappedExtras, path);
    } catch (const CParseErrorException&) {
        acceptedWithExtras = false;
    }

    std::string difference = materialTableDifference(materials, fromHeap);
    if (difference.empty()) difference = materialTableDifference(materials, withExtras);
    if (difference.empty()) difference = materialExtrasTableDifference(mappedExtras, extras);
    if (info.full != accepted || acceptedWithExtras != accepted || !difference.empty() ||
        extras.size() != fromHeap.size()) {
        std::fprintf(stderr, "mapped file and heap copy differ: accepted %d/%d/%d, %s\n", accepted, info.full,
                     acceptedWithExtras, difference.c_str());
        __builtin_trap();
    }
    return 0;
}
