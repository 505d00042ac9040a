// The MTL parser on arbitrary bytes: every input is either accepted or
// rejected with CParseErrorException / CFileNotFoundException (the empty
// file); anything else that escapes, and every sanitizer report, is a finding.
#include "FuzzInput.h"

#include "Exception.h"
#include "Material.h"
#include "MtlParser.h"

#include <cstdlib>
#include <map>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = writeFuzzFile("library.mtl", data, size);
    std::map<std::string, SMaterial> materials;
    try {
        CMtlParser::parse(materials, path);
    } catch (const CParseErrorException& error) {
        if (error.getLine() != -1) std::abort();
    } catch (const CFileNotFoundException&) {
        // Only the empty file may be refused this way: the path is a regular file.
        if (size != 0) std::abort();
    }
    return 0;
}
