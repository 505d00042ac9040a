// SPDX-License-Identifier: MIT
#include "MtlParser.h"

#include "Exception.h"
#include "LibraryLock.h"
#include "InputFile.h"
#include "MtlActions.h"
#include "MtlGrammar.h"
#include "MtlMapManager.h"
#include "PathRules.h"

#include <boost/spirit/include/classic.hpp>

#include <atomic>
#include <string>

#include <sys/stat.h>

namespace {

std::atomic<std::uint64_t> g_fileSizeLimit(0);

} // namespace

void CMtlParser::setFileSizeLimit(std::uint64_t bytes) { g_fileSizeLimit.store(bytes); }
std::uint64_t CMtlParser::getFileSizeLimit() { return g_fileSizeLimit.load(); }

namespace {

void parseWith(std::map<std::string, SMaterial>& materials, std::map<std::string, SMaterialExtras>* extras,
               const std::string& path) {
    // The grammar framework keeps process-wide state of its own.
    const CLibraryLock lock;
    // Measured by name before the file is opened: a library replaced in
    // between is read as far as the reader itself reads it.
    const std::uint64_t limit = CMtlParser::getFileSizeLimit();
    struct stat status;
    if (limit > 0 && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uint64_t>(status.st_size) > limit) {
        throw CException("file \"" + path + "\" is " + std::to_string(static_cast<long long>(status.st_size)) +
                         " bytes, more than the limit of " + std::to_string(limit) + " bytes");
    }
    // Throws CFileNotFoundException(path) for anything but a readable regular
    // file. The grammar runs over a copy in memory, so a file shortened
    // meanwhile fails here (CFileChangedException) or not at all. An empty
    // file gives the empty range, which the grammar rejects.
    const std::string text = CInputFile(path).readAll();

    CMtlMapManager manager = extras != nullptr ? CMtlMapManager(materials, *extras, CPathRules::directoryOf(path))
                                               : CMtlMapManager(materials, CPathRules::directoryOf(path));
    CMtlActions actions(manager);
    CMtlGrammar grammar(actions);

    const char* const first = text.data();
    const char* const last = text.data() + text.size();
    manager.setTextEnd(last);
    const boost::spirit::classic::parse_info<const char*> info = boost::spirit::classic::parse(first, last, grammar);
    if (!info.full) throw CParseErrorException(path, -1);
}

} // namespace

void CMtlParser::parse(std::map<std::string, SMaterial>& materials, const std::string& path) {
    parseWith(materials, nullptr, path);
}

void CMtlParser::parse(std::map<std::string, SMaterial>& materials, std::map<std::string, SMaterialExtras>& extras,
                       const std::string& path) {
    parseWith(materials, &extras, path);
}
