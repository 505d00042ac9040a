#include "MtlParser.h"

#include "Exception.h"
#include "LoadLock.h"
#include "MappedFile.h"
#include "MtlActions.h"
#include "MtlGrammar.h"
#include "MtlMapManager.h"
#include "PathRules.h"

#include <boost/spirit/include/classic.hpp>

void CMtlParser::parse(std::map<std::string, SMaterial>& materials, const std::string& path) {
    // The grammar framework keeps process-wide state of its own.
    const CLoadLock lock;
    // Throws CFileNotFoundException(path) for anything but a readable regular
    // file; unmaps on every way out. An empty file is not mapped and gives
    // the empty range, which the grammar rejects.
    const CMappedFile file(path, CMappedFile::Sequential);

    CMtlMapManager manager(materials, CPathRules::directoryOf(path));
    CMtlActions actions(manager);
    CMtlGrammar grammar(actions);

    const char* const first = file.begin();
    const char* const last = file.end();
    const boost::spirit::classic::parse_info<const char*> info = boost::spirit::classic::parse(first, last, grammar);
    if (!info.full) throw CParseErrorException(path, -1);
}
