// SPDX-License-Identifier: MIT
#include "ObjMaterialContext.h"

#include "Exception.h"
#include "MtlParser.h"
#include "PathRules.h"
#include "TextCursor.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <ostream>
#include <utility>

// The table and the log are held by reference and must outlive the context. The null extras
// pointer is what later selects the parse and look-ups without extras.
CObjMaterialContext::CObjMaterialContext(std::map<std::string, SMaterial>& materials, boost::filesystem::path directory,
                                         CLogger& log)
    : m_materials(materials), m_pExtras(nullptr), m_directory(std::move(directory)), m_log(log) {}

CObjMaterialContext::CObjMaterialContext(std::map<std::string, SMaterial>& materials,
                                         std::map<std::string, SMaterialExtras>& extras,
                                         boost::filesystem::path directory, CLogger& log)
    : m_materials(materials), m_pExtras(&extras), m_directory(std::move(directory)), m_log(log) {}

bool CObjMaterialContext::isLibraryFile(std::string_view name) const {
    // Joined, a name this long is past the longest path the system takes (a
    // "//:" prefix dropped or not); a line of millions of names is not
    // copied for a look-up that must fail.
    if (name.size() >= MAX_LIBRARY_NAME) return false;
    return CPathRules::isRegularFile(CPathRules::join(m_directory, std::string(name)));
}

void CObjMaterialContext::reportOverlongLibrary(std::string_view name) {
    // The line and the failure say what a missing library's would, cut as
    // the log cuts any long text: the name's first bytes and the message's
    // whole length. Nothing of the size of the name is copied.
    const std::size_t keep = std::min(name.size(), CLogger::MAX_LOGGED_TEXT);
    // Only the kept part of the name is joined, so head can still exceed the log's cut by the
    // length of the directory.
    const std::string head = CPathRules::join(m_directory, std::string(name.substr(0, keep)));
    const std::string opening = "file \"";
    const std::string closing = "\" not found";
    // The length the uncut message would have: the bytes left out of head are added back. Were the
    // cut at 1000 bytes, a name of 10000 would add 9000 here, beside the 6 and 11 bytes of the
    // fixed parts.
    const std::uint64_t total = opening.size() + head.size() + (name.size() - keep) + closing.size();
    // Cut before escaping, so the limit counts raw bytes and no escape sequence is split.
    const std::string shown = (opening + head).substr(0, CLogger::MAX_LOGGED_TEXT);
    const std::string message = CLogger::escape(shown) + "... (" + std::to_string(total) + " bytes)";
    m_log << "  * Material library not loaded: " << message << ". Ignoring material library.\n";
    if (m_pFailures != nullptr)
        m_pFailures->push_back(SMaterialLibraryFailure{head.substr(0, CLogger::MAX_LOGGED_TEXT) + "... (" +
                                                           std::to_string(head.size() + name.size() - keep) + " bytes)",
                                                       message, SMaterialLibraryFailure::MISSING});
}

void CObjMaterialContext::readLibrary(const std::string& name) {
    // The path is recorded before the reading, so a library that fails is not tried or reported
    // again under the same path.
    const auto given = m_pathsGiven.insert(CPathRules::join(m_directory, name));
    if (!given.second) return;
    // References to elements of an unordered_set survive rehashing, so path stays valid without a
    // copy.
    const std::string& path = *given.first;
    struct stat status;
    // A path that cannot be examined or is no regular file is not turned away here: it goes on to
    // the parser, whose exception produces the report.
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        const SFileIdentity identity = {static_cast<unsigned long long>(status.st_dev),
                                        static_cast<unsigned long long>(status.st_ino)};
        // Entered before parsing too, so a second name of a file that was rejected is passed over
        // as well.
        if (!m_filesRead.insert(identity).second) return;
    }
    // Materials set before a failure stay in the table, and the load goes on with the next
    // library. Only CException is absorbed here; an exception of an unrelated type reaches the
    // caller.
    try {
        if (m_pExtras != nullptr)
            CMtlParser::parse(m_materials, *m_pExtras, path);
        else
            CMtlParser::parse(m_materials, path);
    } catch (const CException& exception) {
        m_log << "  * Material library not loaded: " << CLogger::escape(exception.getMessage())
              << ". Ignoring material library.\n";
        if (m_pFailures != nullptr) {
            // The specific types are tested first; what is left, such as the plain CException for
            // a library over the size limit, counts as UNREADABLE.
            const SMaterialLibraryFailure::EKind kind =
                dynamic_cast<const CFileNotFoundException*>(&exception) != nullptr ? SMaterialLibraryFailure::MISSING
                : dynamic_cast<const CParseErrorException*>(&exception) != nullptr
                    ? SMaterialLibraryFailure::REJECTED
                    : SMaterialLibraryFailure::UNREADABLE;
            m_pFailures->push_back(SMaterialLibraryFailure{path, exception.getMessage(), kind});
        }
    }
}

// Uses find rather than operator[], which would insert a default material for an unknown name. The
// pointer leads into the map's node and holds until that entry is erased.
const SMaterial* CObjMaterialContext::findMaterial(const std::string& name) const {
    const auto found = m_materials.find(name);
    return found == m_materials.end() ? nullptr : &found->second;
}

const SMaterialExtras* CObjMaterialContext::findExtras(const std::string& name) const {
    if (m_pExtras == nullptr) return nullptr;
    const auto found = m_pExtras->find(name);
    return found == m_pExtras->end() ? nullptr : &found->second;
}

void CObjMaterialContext::readLibraries(std::string_view text) {
    auto isBlank = [](char c) { return CTextCursor::isBlank(c); };
    std::size_t begin = 0;
    while (begin < text.size() && isBlank(text[begin])) ++begin;
    // Stops at a "#" only at the start or after a blank, so " a#1.mtl b.mtl # old" yields "a#1.mtl
    // b.mtl", and a line that is all comment yields nothing.
    std::size_t end = begin;
    while (end < text.size() && !(text[end] == '#' && (end == begin || isBlank(text[end - 1])))) ++end;
    while (end > begin && isBlank(text[end - 1])) --end;
    if (end == begin) return;
    const std::string_view whole = text.substr(begin, end - begin);

    // A single word is the one library either way. The words are read one
    // by one, never gathered: a line may hold millions of them.
    const bool severalWords = std::any_of(whole.begin(), whole.end(), isBlank);
    // With "my lib.mtl", an existing file of that name is read whole; otherwise "my" and "lib.mtl"
    // are read in turn. A single word skips the file test, so that a missing one still reaches
    // readLibrary and is reported.
    if (!severalWords || isLibraryFile(whole)) {
        // Only a single word can be this long here, since isLibraryFile refuses overlong text.
        if (whole.size() >= MAX_LIBRARY_NAME)
            reportOverlongLibrary(whole);
        else
            readLibrary(std::string(whole));
        return;
    }
    std::string name;
    std::size_t i = 0;
    while (i < whole.size()) {
        while (i < whole.size() && isBlank(whole[i])) ++i;
        const std::size_t start = i;
        while (i < whole.size() && !isBlank(whole[i])) ++i;
        // The length is tested on the view, before the word is copied into name.
        if (i - start >= MAX_LIBRARY_NAME) {
            reportOverlongLibrary(whole.substr(start, i - start));
        } else if (i > start) {
            name.assign(whole.data() + start, i - start);
            readLibrary(name);
        }
    }
}

void CObjMaterialContext::useMaterial(CMesh& mesh, const std::string& name) {
    if (const SMaterial* material = findMaterial(name)) {
        // Overwritten by each material found, so it ends up as the last one used; an unknown name
        // leaves the mesh as it was.
        mesh.m_material = *material;
        // The current face count is the index the next appended face will get: after 12 faces, the
        // material is handed over with 12.
        if (const SMaterialExtras* extras = findExtras(name))
            mesh.useMaterialFrom(mesh.m_faces.size(), *material, *extras);
        else
            mesh.useMaterialFrom(mesh.m_faces.size(), *material);
    } else {
        m_log << "  * Material not found in current mtllib :\"" << CLogger::escape(name) << "\". Ignoring material.\n";
    }
}
