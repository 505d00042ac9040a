// MtlParser.h - reads an MTL material library into a table of named materials.
#ifndef TESSALOOM_MTLPARSER_H
#define TESSALOOM_MTLPARSER_H

#include "Export.h"
#include "Material.h"

#include <map>
#include <string>

class TESSALOOM_API CMtlParser {
public:
    // Reads the library at path into materials (existing entries remain and
    // are updated in place). Throws CFileNotFoundException(path) when the file
    // cannot be opened or is not a regular file, CParseErrorException(path, -1)
    // when it does not match the grammar (an empty file does not); changes
    // made before stay. Texture names are stored joined to the library's
    // directory. Logs nothing.
    static void parse(std::map<std::string, SMaterial>& materials, const std::string& path);
};

#endif
