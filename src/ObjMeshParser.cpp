#include "ObjMeshParser.h"

#include "ByteOrderMark.h"
#include "Exception.h"
#include "LoadLock.h"
#include "MappedFile.h"
#include "MtlParser.h"
#include "ObjAllocationAdvice.h"
#include "ObjLoadSteps.h"
#include "ObjMaterialContext.h"
#include "ObjStatementCounter.h"
#include "ObjStatementReader.h"
#include "PathRules.h"
#include "StreamTextInput.h"
#include "TextCursor.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <locale>
#include <memory>

std::map<std::string, SMaterial> CObjMeshParser::m_materialMap;
boost::filesystem::path CObjMeshParser::m_branchPath;

namespace {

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

// A load's file as a mapping: counted in place, read by a cursor that gives
// the pages it has passed back.
class CMappedSource {
public:
    typedef CReleasingCursor Input;

    explicit CMappedSource(const std::string& path) : m_file(new CMappedFile(path, CMappedFile::Sequential)) {
        m_begin = skipByteOrderMark(m_file->begin(), m_file->end());
    }

    std::uint64_t size() const { return m_file->size(); }

    void countStatements(CObjStatementCounter& counter) const { counter.feed(m_begin, m_file->end()); }

    Input input() const { return Input(*m_file, m_begin); }

    // The file stays mapped between the two passes; the reading pass gives
    // its pages back behind itself, so the file and the finished mesh are
    // never both held in full. The mapping goes before the closing lines.
    void close() { m_file.reset(); }

private:
    std::unique_ptr<CMappedFile> m_file;
    const char* m_begin;
};

// A load's file as a seekable standard stream (its size is its end
// position), read in the classic locale with the default flags.
class CStreamSource {
public:
    typedef CStreamTextInput Input;

    explicit CStreamSource(std::istream& in) : m_in(in), m_settings(in) {
        in.clear();
        in.seekg(0, std::ios_base::end);
        const std::streamoff end = static_cast<std::streamoff>(in.tellg());
        in.seekg(0, std::ios_base::beg);
        m_size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    }

    std::uint64_t size() const { return m_size; }

    // The same sizing pass as over the mapping, block by block; afterwards
    // the stream stands at the first statement.
    void countStatements(CObjStatementCounter& counter) {
        char block[65536];
        char head[BYTE_ORDER_MARK_SIZE] = {0, 0, 0};
        std::uint64_t headSize = 0;
        bool first = true;
        for (;;) {
            const std::streamsize got = m_in.rdbuf()->sgetn(block, sizeof block);
            if (got <= 0) break;
            const char* start = block;
            if (first) {
                headSize = std::min<std::uint64_t>(static_cast<std::uint64_t>(got), BYTE_ORDER_MARK_SIZE);
                std::memcpy(head, block, static_cast<std::size_t>(headSize));
                if (beginsWithByteOrderMark(block, static_cast<std::uint64_t>(got))) start += BYTE_ORDER_MARK_SIZE;
                first = false;
            }
            counter.feed(start, block + got);
        }
        m_in.clear();
        m_in.seekg(beginsWithByteOrderMark(head, headSize) ? static_cast<std::streamoff>(BYTE_ORDER_MARK_SIZE) : 0,
                   std::ios_base::beg);
    }

    Input input() const { return Input(m_in); }

    void close() {}

private:
    std::istream& m_in;
    const CStreamSettings m_settings;
    std::uint64_t m_size;
};

// One load over either source: opening line, clearing, the sizing pass, the
// statements, the closing lines. The caller has set the directory.
template <class TSource>
void loadFromSource(CMesh* target, const std::string& path, TSource& source) {
    const std::uint64_t size = source.size();
    if (size == 0) throw CEmptyFileException();
    CLogger& log = CLogger::get();
    logParsingFile(log, path, size);

    assert(target && "mesh");
    CMesh& mesh = *target;
    mesh.clear();
    CObjStatementCounter counter;
    source.countStatements(counter);
    reserveForStatements(mesh, counter.counts());

    CObjMaterialContext context(CObjMeshParser::m_materialMap, CObjMeshParser::m_branchPath, log);
    SIndexListRoom listRoom;
    {
        typename TSource::Input input = source.input();
        CObjStatementReader<typename TSource::Input> reader(mesh, input, context);
        reader.readAll(size);
        listRoom = reader.listRoom();
    }
    source.close();
    finishObjLoad(log, mesh, path, listRoom);
}

} // namespace

void CObjMeshParser::parse(boost::shared_ptr<CMesh>& mesh, const std::string& path) {
    const CLoadLock lock;
    m_branchPath = CPathRules::directoryOf(path);
    CMappedSource source(path);
    loadFromSource(mesh.get(), path, source);
}

void CObjMeshParser::parseStream(CMesh& mesh, std::istream& in, const std::string& path) {
    const CLoadLock lock;
    m_branchPath = CPathRules::directoryOf(path);
    CStreamSource source(in);
    loadFromSource(&mesh, path, source);
}

void CObjMeshParser::parseMtlLib(const std::string& name) {
    const CLoadLock lock;
    CMtlParser::parse(m_materialMap, CPathRules::join(m_branchPath, name));
}

