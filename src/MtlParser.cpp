#include "MtlParser.h"

#include "Exception.h"
#include "LoadLock.h"
#include "InputFile.h"
#include "MtlActions.h"
#include "MtlGrammar.h"
#include "MtlMapManager.h"
#include "PathRules.h"

#include <boost/spirit/include/classic.hpp>

void CMtlParser::parse(std::map<std::string, SMaterial>& materials, const std::string& path) {
    // The grammar framework keeps process-wide state of its own.
    const CLoadLock lock;
    // Throws CFileNotFoundException(path) for anything but a readable regular
    // file. The grammar runs over a copy in memory, so a file shortened
    // meanwhile fails here (CFileChangedException) or not at all. An empty
    // file gives the empty range, which the grammar rejects.
    const std::string text = CInputFile(path).readAll();

    CMtlMapManager manager(materials, CPathRules::directoryOf(path));
    CMtlActions actions(manager);
    CMtlGrammar grammar(actions);

    const char* const first = text.data();
    const char* const last = text.data() + text.size();
    const boost::spirit::classic::parse_info<const char*> info = boost::spirit::classic::parse(first, last, grammar);
    if (!info.full) throw CParseErrorException(path, -1);
}
