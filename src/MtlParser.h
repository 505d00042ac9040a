// SPDX-License-Identifier: MIT
// MtlParser.h - reads an MTL material library into a table of named materials.
#ifndef TESSALOOM_MTLPARSER_H
#define TESSALOOM_MTLPARSER_H

#include "Export.h"
#include "Material.h"
#include "MaterialExtras.h"

#include <cstdint>
#include <map>
#include <string>

class TESSALOOM_API CMtlParser {
public:
    // Reads the library at path into materials (existing entries remain and
    // are updated in place). Throws CFileNotFoundException(path) when the file
    // cannot be opened or is not a regular file, CParseErrorException(path, -1)
    // when it does not match the grammar (an empty file does not); changes
    // made before stay. Texture names are stored joined to the library's
    // directory. Logs nothing. May be called from any threads at once: it
    // holds the loads' process-wide lock (see ObjMeshParser.h) while the
    // grammar runs, since the grammar framework keeps state of its own;
    // materials must not be used by another thread meanwhile.
    // A library larger than the file size limit is not read: parse throws
    // CException "file \"PATH\" is N bytes, more than the limit of M bytes"
    // before reading a byte. 0, the default, sets no limit. Process-wide;
    // safe to call from any thread.
    static void parse(std::map<std::string, SMaterial>& materials, const std::string& path);

    // The same reading, which also keeps in extras, under each material's
    // name, what the library says beyond the fields of SMaterial
    // (MaterialExtras.h). Accepts the same files and leaves materials as
    // the call above does; an entry of extras is selected (created if need
    // be) for each material named, and updated in place like the material.
    static void parse(std::map<std::string, SMaterial>& materials, std::map<std::string, SMaterialExtras>& extras,
                      const std::string& path);

    static void setFileSizeLimit(std::uint64_t bytes);
    static std::uint64_t getFileSizeLimit();
};

#endif
