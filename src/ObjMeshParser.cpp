#include "ObjMeshParser.h"

#include "Exception.h"
#include "MappedFile.h"
#include "MtlParser.h"
#include "ObjStatementReader.h"
#include "PathRules.h"
#include "StreamTextInput.h"
#include "TextCursor.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <locale>

std::map<std::string, SMaterial> CObjMeshParser::m_materialMap;
boost::filesystem::path CObjMeshParser::m_branchPath;

namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";
const std::size_t kByteOrderMarkSize = 3;

bool beginsWithByteOrderMark(const char* begin, std::uint64_t size) {
    return size >= kByteOrderMarkSize && std::memcmp(begin, kByteOrderMark, kByteOrderMarkSize) == 0;
}

// Pages behind the reader are given back in steps of this many bytes.
const std::uint64_t kReleaseStep = 8u << 20;

// The cursor over a mapped file, giving back the pages it has passed.
class CReleasingCursor : public CTextCursor {
public:
    CReleasingCursor(const CMappedFile& file, const char* begin)
        : CTextCursor(file.begin(), begin, file.end()), m_file(file), m_released(file.begin()) {}

    void discardConsumed() {
        if (static_cast<std::uint64_t>(current() - m_released) < kReleaseStep) return;
        m_file.release(m_released, current());
        m_released = current();
    }

private:
    const CMappedFile& m_file;
    const char* m_released;
};

// The classic locale and the default flags (skipping white space, decimal
// numbers) for the duration of a load; the caller's settings come back on
// every way out.
class CStreamSettings {
public:
    explicit CStreamSettings(std::istream& in)
        : m_in(in), m_previousLocale(in.imbue(std::locale::classic())),
          m_previousFlags(in.flags(std::ios_base::skipws | std::ios_base::dec)) {}
    ~CStreamSettings() {
        m_in.flags(m_previousFlags);
        m_in.imbue(m_previousLocale);
    }
    CStreamSettings(const CStreamSettings&) = delete;
    CStreamSettings& operator=(const CStreamSettings&) = delete;

private:
    std::istream& m_in;
    std::locale m_previousLocale;
    std::ios_base::fmtflags m_previousFlags;
};

} // namespace

void CObjMeshParser::parse(boost::shared_ptr<CMesh>& mesh, const std::string& path) {
    m_branchPath = CPathRules::directoryOf(path);
    {
        const CMappedFile file(path, CMappedFile::Sequential);
        const std::uint64_t size = file.size();
        if (size == 0) throw CEmptyFileException();
        logParsingFile(path, size);

        assert(mesh && "mesh");
        CMesh& target = *mesh;
        target.clear();

        const char* begin = file.begin();
        if (beginsWithByteOrderMark(begin, size)) begin += kByteOrderMarkSize;
        // The file stays mapped between the two passes; the reading pass
        // gives its pages back behind itself, so the file and the finished
        // mesh are never both held in full.
        CObjStatementCounter counter;
        counter.feed(begin, file.end());
        reserveForStatements(target, counter.counts());

        CReleasingCursor cursor(file, begin);
        CObjStatementReader<CReleasingCursor> reader(target, cursor);
        reader.readAll(size);
    } // the mapping goes before the closing lines
    finishObjLoad(*mesh, path);
}

void CObjMeshParser::parseMtlLib(const std::string& name) {
    CMtlParser::parse(m_materialMap, CPathRules::join(m_branchPath, name));
}

void CObjMeshParser::parseStream(CMesh& mesh, std::istream& in, const std::string& path) {
    m_branchPath = CPathRules::directoryOf(path);
    const CStreamSettings settings(in);

    in.clear();
    in.seekg(0, std::ios_base::end);
    const std::streamoff end = static_cast<std::streamoff>(in.tellg());
    in.seekg(0, std::ios_base::beg);
    const std::uint64_t size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    if (size == 0) throw CEmptyFileException();
    logParsingFile(path, size);

    mesh.clear();

    // The same sizing pass as the mapped load, over the stream.
    CObjStatementCounter counter;
    char block[65536];
    char head[kByteOrderMarkSize] = {0, 0, 0};
    std::uint64_t headSize = 0;
    bool first = true;
    for (;;) {
        const std::streamsize got = in.rdbuf()->sgetn(block, sizeof block);
        if (got <= 0) break;
        const char* start = block;
        if (first) {
            headSize = std::min<std::uint64_t>(static_cast<std::uint64_t>(got), kByteOrderMarkSize);
            std::memcpy(head, block, static_cast<std::size_t>(headSize));
            if (beginsWithByteOrderMark(block, static_cast<std::uint64_t>(got))) start += kByteOrderMarkSize;
            first = false;
        }
        counter.feed(start, block + got);
    }
    reserveForStatements(mesh, counter.counts());

    in.clear();
    in.seekg(beginsWithByteOrderMark(head, headSize) ? static_cast<std::streamoff>(kByteOrderMarkSize) : 0,
             std::ios_base::beg);
    CStreamTextInput input(in);
    CObjStatementReader<CStreamTextInput> reader(mesh, input);
    reader.readAll(size);
    finishObjLoad(mesh, path);
}
