// SPDX-License-Identifier: MIT
#include "ObjMeshParser.h"

#include "ObjComparisonLoads.h"

#include "ByteOrderMark.h"
#include "Exception.h"
#include "LibraryLock.h"
#include "FileWindow.h"
#include "HugePageHeap.h"
#include "InputFile.h"
#include "MtlParser.h"
#include "ObjArrayReservation.h"
#include "ObjLoadLogAndTrim.h"
#include "ObjMaterialContext.h"
#include "ObjPieceLoad.h"
#include "ObjPieceThreadPool.h"
#include "ObjStatementCounter.h"
#include "ObjStatementReader.h"
#include "PathRules.h"
#include "ReadBuffer.h"
#include "StreamTextInput.h"
#include "TextCursor.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <type_traits>
#include <cassert>
#include <cstring>
#include <locale>
#include <memory>

std::map<std::string, SMaterial> CObjMeshParser::m_materialMap;
std::map<std::string, SMaterialExtras> CObjMeshParser::m_materialExtrasMap;
boost::filesystem::path CObjMeshParser::m_branchPath;

namespace {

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

// A load's file read block by block: counted through one buffer, then read
// by a cursor through another (CFileWindow). Neither pass holds the file as
// a whole, and a file shortened meanwhile ends the load with
// CFileChangedException.
class CFileSource {
public:
    typedef CTextCursor Input;

    CFileSource(const std::string& path, unsigned threads, std::uint64_t minimumPiece)
        : m_file(new CInputFile(path)), m_begin(0), m_threads(threads), m_minimumPiece(minimumPiece) {
        char head[BYTE_ORDER_MARK_SIZE] = {0, 0, 0};
        const std::uint64_t size = m_file->size();
        const std::size_t headSize =
            size < BYTE_ORDER_MARK_SIZE ? static_cast<std::size_t>(size) : BYTE_ORDER_MARK_SIZE;
        m_file->readAt(0, head, headSize);
        if (beginsWithByteOrderMark(head, headSize)) m_begin = BYTE_ORDER_MARK_SIZE;
    }

    std::uint64_t size() const { return m_file->size(); }

    // Both passes with several threads, when the file is large enough to be
    // worth it; false (and nothing done) otherwise.
    bool readInParallel(CMesh& mesh, CObjMaterialContext& context, SObjIndexListTally& listTally,
                        bool readLines) const {
        return readObjStatementsInParallel(mesh, *m_file, m_begin, context, m_threads, m_minimumPiece, listTally,
                                           readLines);
    }

    void countStatements(CObjStatementCounter& counter) const {
        const std::uint64_t size = m_file->size();
        const std::size_t blockSize = CFileWindow::BLOCK_SIZE;
        const CReadBuffer block(size - m_begin < blockSize ? static_cast<std::size_t>(size - m_begin) + 1 : blockSize);
        for (std::uint64_t offset = m_begin; offset < size;) {
            const std::uint64_t left = size - offset;
            const std::size_t length = left < blockSize ? static_cast<std::size_t>(left) : blockSize;
            m_file->readAt(offset, block.get(), length);
            counter.feed(block.get(), block.get() + length);
            offset += length;
        }
    }

    Input input() {
        m_window.reset(new CFileWindow(*m_file, m_begin, m_file->size()));
        return m_window->cursor();
    }

    // The file closes before the closing lines.
    void close() {
        m_window.reset();
        m_file.reset();
    }

private:
    std::unique_ptr<CInputFile> m_file;
    std::uint64_t m_begin;
    unsigned m_threads;
    std::uint64_t m_minimumPiece;
    std::unique_ptr<CFileWindow> m_window;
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

// The room the faces' index lists take on the heap: three small blocks a
// triangle as glibc cuts them, and an eighth more for longer polygons and
// the other small blocks of a load.
std::size_t faceListBytes(const SObjStatementCounts& counts) {
    const std::uint64_t bytes = counts.faces * 108; // 96 + 96 / 8
    return bytes > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(bytes);
}

// The arrays, advised as huge pages where they span any (ObjArrayReservation),
// are filled by this thread alone: they come in at once, and in small pages
// from the first huge page that comes slowly on (HugePageHeap.h).
void faultInArrays(const CMesh& mesh) {
    bool gaveUp = false;
    faultInHugePagesWhileCheap(mesh.m_faces.data(), mesh.m_faces.capacity() * sizeof(SPolygonFace), gaveUp);
    faultInHugePagesWhileCheap(mesh.m_vertices.data(), mesh.m_vertices.capacity() * sizeof(SVertex), gaveUp);
    faultInHugePagesWhileCheap(mesh.m_texCoords.data(), mesh.m_texCoords.capacity() * sizeof(SVertex), gaveUp);
    faultInHugePagesWhileCheap(mesh.m_normals.data(), mesh.m_normals.capacity() * sizeof(SVertex), gaveUp);
}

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
    CObjMaterialContext context(CObjMeshParser::m_materialMap, CObjMeshParser::m_materialExtrasMap,
                                CObjMeshParser::m_branchPath, log);
    context.setLibraryFailures(&mesh.m_libraryFailures);
    const bool readLines = CObjMeshParser::getReadLineElements();
    SObjIndexListTally listTally;
    // Only a file can be read in pieces; a stream is read on one thread.
    bool readInPieces = false;
    if constexpr (std::is_same<TSource, CFileSource>::value)
        readInPieces = source.readInParallel(mesh, context, listTally, readLines);
    if (!readInPieces) {
        CObjStatementCounter counter;
        source.countStatements(counter);
        const SObjStatementCounts counts = counter.counts();
        reserveForStatements(mesh, counts);
        faultInArrays(mesh);
        const CHugePageHeap hugePages(CObjMeshParser::getHugePageHeap() ? faceListBytes(counts) : 0);
        typename TSource::Input input = source.input();
        CObjStatementReader<typename TSource::Input> reader(mesh, input, context);
        reader.setReadLineElements(readLines);
        reader.readAll(size);
        listTally = reader.listTally();
    }
    source.close();
    finishObjLoad(log, mesh, path, listTally);
}

// The process's default from TESSALOOM_LOAD_THREADS: a decimal count (0
// for one thread per CPU); anything else, or nothing, is 1.
unsigned threadsFromEnvironment() {
    const char* text = std::getenv("TESSALOOM_LOAD_THREADS");
    if (text == nullptr || *text == '\0') return 1;
    unsigned value = 0;
    const char* const end = text + std::strlen(text);
    const std::from_chars_result parsed = std::from_chars(text, end, value);
    return parsed.ec == std::errc() && parsed.ptr == end ? value : 1;
}

std::atomic<bool> g_readLineElements(false);

// The process's default from TESSALOOM_HUGE_PAGES: "1" is on, anything
// else, or nothing, off.
bool hugePagesFromEnvironment() {
    const char* text = std::getenv("TESSALOOM_HUGE_PAGES");
    return text != nullptr && std::strcmp(text, "1") == 0;
}

std::atomic<bool>& hugePageHeapSetting() {
    static std::atomic<bool> theSetting(hugePagesFromEnvironment());
    return theSetting;
}

// The thread setting; until a host sets it, TESSALOOM_LOAD_THREADS or 1.
std::atomic<unsigned>& loadThreadsSetting() {
    static std::atomic<unsigned> theSetting(threadsFromEnvironment());
    return theSetting;
}

} // namespace

void parseObjInPieces(CMesh& mesh, const std::string& path, unsigned threads, std::uint64_t minimumPiece) {
    const CLibraryLock lock;
    CObjMeshParser::m_branchPath = CPathRules::directoryOf(path);
    CFileSource source(path, threads, minimumPiece);
    loadFromSource(&mesh, path, source);
}

void CObjMeshParser::parse(boost::shared_ptr<CMesh>& mesh, const std::string& path) {
    const CLibraryLock lock;
    m_branchPath = CPathRules::directoryOf(path);
    CFileSource source(path, threadsForSetting(getLoadThreads()), OBJ_PIECE_MIN_SIZE);
    loadFromSource(mesh.get(), path, source);
}

void CObjMeshParser::setReadLineElements(bool read) { g_readLineElements.store(read); }

bool CObjMeshParser::getReadLineElements() { return g_readLineElements.load(); }

SMaterialExtras CObjMeshParser::getMaterialExtras(const std::string& name) {
    const CLibraryLock lock;
    const auto found = m_materialExtrasMap.find(name);
    return found == m_materialExtrasMap.end() ? SMaterialExtras() : found->second;
}

void CObjMeshParser::setLoadThreads(unsigned count) { loadThreadsSetting().store(count); }

void CObjMeshParser::setHugePageHeap(bool on) { hugePageHeapSetting().store(on); }

bool CObjMeshParser::getHugePageHeap() { return hugePageHeapSetting().load(); }

namespace {
std::atomic<std::uint64_t> g_loadMemoryLimit(0);
} // namespace

void CObjMeshParser::setLoadMemoryLimit(std::uint64_t bytes) { g_loadMemoryLimit.store(bytes); }

std::uint64_t CObjMeshParser::getLoadMemoryLimit() { return g_loadMemoryLimit.load(); }

unsigned CObjMeshParser::getLoadThreads() { return loadThreadsSetting().load(); }

void parseObjStream(CMesh& mesh, std::istream& in, const std::string& path) {
    const CLibraryLock lock;
    CObjMeshParser::m_branchPath = CPathRules::directoryOf(path);
    CStreamSource source(in);
    loadFromSource(&mesh, path, source);
}

void CObjMeshParser::parseMtlLib(const std::string& name) {
    const CLibraryLock lock;
    CMtlParser::parse(m_materialMap, m_materialExtrasMap, CPathRules::join(m_branchPath, name));
}
