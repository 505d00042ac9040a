// ObjStatementReader.h - the OBJ statement logic, written once over an input.
//
// CObjStatementReader<TInput> carries out OBJ statements over any input that
// offers the reads of CTextCursor (TextCursor.h): the mapped cursor that
// CObjMeshParser::parse uses, or CStreamTextInput (StreamTextInput.h) over a
// std::istream. Both run the same code, so the fast reader and a reader built
// on the standard stream's formatted extraction give the same mesh and the
// same log for every file, which the tests check file by file.
//
// That logic over a standard stream, a whole load with log and all, for the
// benchmarks' "our reader over std::ifstream" and the differential tests:
//
//   void parseObjFromStream(CMesh& mesh, std::istream& in, const std::string& path);
//   void parseObjFileFromStream(CMesh& mesh, const std::string& path);
//
// The first is CObjMeshParser::parseStream (in must be seekable; path names
// the file in the log and gives m_branchPath); the second opens path as a
// std::ifstream first (CFileNotFoundException if it cannot).
//
// Statements, after the keyword (a word, compared exactly):
//   v, vt    three floats; a component that cannot be read is 0, the error is
//            cleared and reading goes on with the next statement.
//   vn       three floats; if one cannot be read the normal is (0, 0, 0) and
//            the rest of the keyword's line is discarded, unless the reads had
//            already passed its end.
//   f        corners, each read in the form it is written:
//              v   v/t   v//n   v/t/n      (no blank inside a corner)
//            an int, then directly "/" and an optional int, then directly "/"
//            and an optional int; a part not written is -1. A part left empty
//            before a blank or another character ("1/ 2", "1//", "1/x") is
//            "not given": "1/ 2" is the corners 1 and 2. A corner whose int
//            cannot be read ("x", "1/-", an index beyond int) is dropped and
//            ends the face; the text from there is read as the next statement.
//            Negative indices count back from the end of their array (-1 is
//            its last entry so far); one that reaches before the first entry
//            becomes 0, the placeholder. No corner limit.
//   mtllib   the rest of the line (up to a "#" that begins a word, trailing
//            blanks dropped) names one library if that whole text, joined to
//            m_branchPath, is an existing file; otherwise each blank-separated
//            word is a library. One that cannot be read is reported and
//            skipped.
//   usemtl   one word on its own line: the material copied from the table, or
//            a warning.
// Anything else is skipped to its line end; a line ends at a line feed or a
// carriage return.
#ifndef TESSALOOM_OBJSTATEMENTREADER_H
#define TESSALOOM_OBJSTATEMENTREADER_H

#include "Exception.h"
#include "Export.h"
#include "Logger.h"
#include "Mesh.h"
#include "ObjMeshParser.h"
#include "PathRules.h"

#include <sys/mman.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

inline void parseObjFromStream(CMesh& mesh, std::istream& in, const std::string& path) {
    CObjMeshParser::parseStream(mesh, in, path);
}

// The file at path through std::ifstream: CFileNotFoundException when it
// cannot be opened, otherwise parseObjFromStream.
inline void parseObjFileFromStream(CMesh& mesh, const std::string& path) {
    std::ifstream in(path, std::ios_base::in | std::ios_base::binary);
    if (!in) throw CFileNotFoundException(path);
    CObjMeshParser::parseStream(mesh, in, path);
}

// How many statements of each kind a file holds, judged from the first bytes
// of its lines. It only sizes the arrays before reading (exact for files
// written line by line; wrong guesses cost a reallocation or slack, never a
// result), so that a load neither copies arrays while they grow nor needs
// a copy when they are trimmed.
struct SObjStatementCounts {
    std::uint64_t vertices = 0;
    std::uint64_t texCoords = 0;
    std::uint64_t normals = 0;
    std::uint64_t faces = 0;
};

// Counts the lines that begin with the keyword v, vt, vn or f followed by a
// blank or a line end. Fed the file in pieces of any size; the counts do not
// depend on where the pieces are cut. The scan is branch-free per line: a
// line feed is found sixty-four bytes at a time, and the three bytes after it
// decide the count.
class CObjStatementCounter {
public:
    void feed(const char* begin, const char* end) {
        const char* p = begin;
        // A line start whose bytes straddle pieces, or lie at the very end,
        // goes through the exact state machine.
        while (p != end && m_state != IN_LINE) step(*p++);
        if (end - p > static_cast<std::ptrdiff_t>(LOOK_AHEAD)) {
            const char* const fastEnd = end - LOOK_AHEAD;
            p = countLineStarts(p, fastEnd);
            // Every line start up to fastEnd is counted; a line feed at or
            // after it is the state machine's again.
            m_state = IN_LINE;
            p = fastEnd;
        }
        while (p != end) {
            if (m_state != IN_LINE) {
                step(*p++);
                continue;
            }
            while (p != end && *p != '\n') ++p;
            if (p == end) return;
            ++p;
            m_state = LINE_START;
        }
    }

    // The counts, including a keyword that ends the input.
    SObjStatementCounts counts() const {
        SObjStatementCounts counts = m_counts;
        switch (m_state) {
        case AFTER_V: ++counts.vertices; break;
        case AFTER_VT: ++counts.texCoords; break;
        case AFTER_VN: ++counts.normals; break;
        case AFTER_F: ++counts.faces; break;
        default: break;
        }
        return counts;
    }

private:
    enum EState { LINE_START, AFTER_V, AFTER_VT, AFTER_VN, AFTER_F, IN_LINE };
    static const std::size_t LOOK_AHEAD = 3;
    static const std::uint64_t KEYWORD_ENDS = (1ull << ' ') | (1ull << '\t') | (1ull << '\r') | (1ull << '\n');

    static unsigned endsKeyword(char c) {
        const unsigned u = static_cast<unsigned char>(c);
        return static_cast<unsigned>((KEYWORD_ENDS >> (u & 63u)) & 1u) & static_cast<unsigned>(u < 64u);
    }

    // The line starting at p (p[0], p[1] and p[2] readable), as step() would.
    void countLineAt(const char* p) {
        const unsigned isV = p[0] == 'v';
        const unsigned ends1 = endsKeyword(p[1]);
        const unsigned ends2 = endsKeyword(p[2]);
        m_counts.vertices += isV & ends1;
        m_counts.faces += static_cast<unsigned>(p[0] == 'f') & ends1;
        m_counts.texCoords += isV & static_cast<unsigned>(p[1] == 't') & ends2;
        m_counts.normals += isV & static_cast<unsigned>(p[1] == 'n') & ends2;
    }

    // Counts the lines after every line feed in [p, fastEnd).
    const char* countLineStarts(const char* p, const char* fastEnd) {
#ifdef __SSE2__
        const __m128i lineFeed = _mm_set1_epi8('\n');
        while (fastEnd - p >= 64) {
            std::uint64_t found = 0;
            for (int part = 0; part < 4; ++part) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
                const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lineFeed)));
                found |= static_cast<std::uint64_t>(bits) << (16 * part);
            }
            while (found != 0) {
                countLineAt(p + __builtin_ctzll(found) + 1);
                found &= found - 1;
            }
            p += 64;
        }
#endif
        for (; p != fastEnd; ++p)
            if (*p == '\n') countLineAt(p + 1);
        return p;
    }

    void step(char c) {
        switch (m_state) {
        case LINE_START:
            if (c == 'v')
                m_state = AFTER_V;
            else if (c == 'f')
                m_state = AFTER_F;
            else if (c != '\n')
                m_state = IN_LINE;
            return;
        case AFTER_V:
            if (c == 't') {
                m_state = AFTER_VT;
                return;
            }
            if (c == 'n') {
                m_state = AFTER_VN;
                return;
            }
            m_counts.vertices += endsKeyword(c);
            break;
        case AFTER_VT: m_counts.texCoords += endsKeyword(c); break;
        case AFTER_VN: m_counts.normals += endsKeyword(c); break;
        case AFTER_F: m_counts.faces += endsKeyword(c); break;
        case IN_LINE: break;
        }
        m_state = c == '\n' ? LINE_START : IN_LINE;
    }

    EState m_state = LINE_START;
    SObjStatementCounts m_counts;
};

// Asks for huge pages for a large buffer that is about to be filled: the
// load writes hundreds of megabytes of fresh memory, and faulting it in page
// by page costs more than the parsing. Only a hint; ignored where the system
// has no transparent huge pages.
template <typename T>
void adviseHugePages(const std::vector<T>& items) {
#ifdef MADV_HUGEPAGE
    const std::uintptr_t hugePage = 2u << 20;
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(items.data());
    const std::uintptr_t last = first + items.capacity() * sizeof(T);
    const std::uintptr_t begin = (first + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t end = last & ~(hugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)items;
#endif
}

// Room for the counted statements (plus the placeholders). The counts are
// a guess: room that cannot be had now is left to the arrays' own growth.
inline void reserveForStatements(CMesh& mesh, const SObjStatementCounts& counts) {
    try {
        mesh.m_vertices.reserve(static_cast<std::size_t>(counts.vertices) + CMesh::FIRST_INDEX);
        mesh.m_texCoords.reserve(static_cast<std::size_t>(counts.texCoords) + CMesh::FIRST_INDEX);
        mesh.m_normals.reserve(static_cast<std::size_t>(counts.normals) + CMesh::FIRST_INDEX);
        mesh.m_faces.reserve(static_cast<std::size_t>(counts.faces));
    } catch (const std::exception&) {
        return; // std::bad_alloc or std::length_error
    }
    adviseHugePages(mesh.m_vertices);
    adviseHugePages(mesh.m_texCoords);
    adviseHugePages(mesh.m_normals);
    adviseHugePages(mesh.m_faces);
}

// "Parsing file ..." with the 64-bit size, flushed.
inline void logParsingFile(const std::string& path, std::uint64_t size) {
    CLogger::get() << "Parsing file \"" << path << "\" (file size = " << size << " bytes)...\n" << std::flush;
}

// Closing lines, statistics and trimming of a load that read to the end.
inline void finishObjLoad(CMesh& mesh, const std::string& path) {
    CLogger& log = CLogger::get();
    const std::size_t first = static_cast<std::size_t>(CMesh::FIRST_INDEX);
    log << "File \"" << path << "\" fully parsed.\n";
    log << "  Total vertices: " << mesh.m_vertices.size() - first << ".\n";
    log << "  Total texture coords: " << mesh.m_texCoords.size() - first << ".\n";
    log << "  Total normals: " << mesh.m_normals.size() - first << ".\n";
    log << "  Total faces: " << mesh.m_faces.size() << ".\n";
    log << "Approximative mesh size: " << mesh.getByteSize() << " bytes (reduced to " << std::flush;
    mesh.shrinkToFit();
    log << mesh.getByteSize() << " bytes).\n";
}

// The libraries of one "mtllib" statement, given the rest of its line.
inline void readMaterialLibraries(std::string_view text) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    std::size_t begin = 0;
    while (begin < text.size() && isBlank(text[begin])) ++begin;
    std::size_t end = begin;
    while (end < text.size() && !(text[end] == '#' && (end == begin || isBlank(text[end - 1])))) ++end;
    while (end > begin && isBlank(text[end - 1])) --end;
    if (end == begin) return;
    const std::string whole(text.substr(begin, end - begin));

    // A single word is the one library either way.
    std::vector<std::string> names;
    const bool severalWords = whole.find_first_of(" \t\v\f") != std::string::npos;
    if (severalWords && !CPathRules::isRegularFile(CPathRules::join(CObjMeshParser::m_branchPath, whole))) {
        std::size_t i = 0;
        while (i < whole.size()) {
            while (i < whole.size() && isBlank(whole[i])) ++i;
            const std::size_t start = i;
            while (i < whole.size() && !isBlank(whole[i])) ++i;
            if (i > start) names.push_back(whole.substr(start, i - start));
        }
    } else {
        names.push_back(whole);
    }
    for (const std::string& name : names) {
        try {
            CObjMeshParser::parseMtlLib(name);
        } catch (const CException& exception) {
            CLogger::get() << "  * Material library not loaded: " << exception.getMessage()
                           << ". Ignoring material library.\n";
        }
    }
}

template <class TInput>
class CObjStatementReader {
public:
    CObjStatementReader(CMesh& mesh, TInput& in) : m_mesh(mesh), m_in(in) {}

    // Reads statements until the input ends, with progress lines for inputs
    // over 1 MiB. size is the whole file's; positions count from its start.
    void readAll(std::uint64_t size) {
        const bool reportProgress = size > PROGRESS_MIN_SIZE;
        std::uint64_t threshold = progressThreshold(10, size);
        while (m_in.skipCommentLine()) {
            if (reportProgress) {
                m_in.discardConsumed();
                // percent >= step exactly when position >= ceil(step * size / 100)
                const std::int64_t position = m_in.tell();
                if (position >= 0 && static_cast<std::uint64_t>(position) >= threshold) {
                    const std::uint64_t percent = static_cast<std::uint64_t>(position) * 100 / size;
                    const std::uint64_t shown = percent / 10 * 10;
                    CLogger::get() << "  " << shown << " % done...\n" << std::flush;
                    threshold = progressThreshold(shown + 10, size);
                }
            }
            if (!processLine()) break;
        }
    }

    // One statement; false only when no keyword can be read.
    bool processLine() {
        std::string_view keyword;
        if (!m_in.readWord(keyword)) return false;
        switch (keyword.size()) {
        case 1:
            if (keyword[0] == 'v') {
                SVertex position = {0.0f, 0.0f, 0.0f};
                readThree(position);
                m_mesh.addVertex(position);
                m_in.clear();
                return true;
            }
            if (keyword[0] == 'f') {
                readFace();
                return true;
            }
            break;
        case 2:
            if (keyword[0] == 'v' && keyword[1] == 't') {
                SVertex texCoord = {0.0f, 0.0f, 0.0f};
                readThree(texCoord);
                m_mesh.m_texCoords.push_back(texCoord);
                m_in.clear();
                return true;
            }
            if (keyword[0] == 'v' && keyword[1] == 'n') {
                readNormal();
                return true;
            }
            break;
        case 6:
            if (keyword == "mtllib") {
                std::string_view text;
                m_in.readRestOfLine(text);
                readMaterialLibraries(text);
                return true;
            }
            if (keyword == "usemtl") {
                useMaterial();
                return true;
            }
            break;
        default: break;
        }
        m_in.skipLine();
        return true;
    }

private:
    static const std::uint64_t PROGRESS_MIN_SIZE = 1048576;

    struct SCorner {
        int vertex;
        int texCoord;
        int normal;
    };

    static std::uint64_t progressThreshold(std::uint64_t step, std::uint64_t size) { return (step * size + 99) / 100; }

    static bool beginsInt(int c) { return (c >= '0' && c <= '9') || c == '-' || c == '+'; }

    // A relative index counts back from the end of the array as it is now.
    static int resolve(int index, std::int64_t arraySize) {
        if (index >= 0) return index;
        const std::int64_t absolute = arraySize + index;
        if (absolute < CMesh::FIRST_INDEX) return 0;
        return absolute > INT_MAX ? INT_MAX : static_cast<int>(absolute);
    }

    void readThree(SVertex& vertex) {
        // After a failed read the others would fail and store nothing.
        if (m_in.readFloat(vertex.x) && m_in.readFloat(vertex.y)) m_in.readFloat(vertex.z);
    }

    void readNormal() {
        SVertex normal = {0.0f, 0.0f, 0.0f};
        bool passedLineEnd = false;
        bool complete = true;
        float* components[3] = {&normal.x, &normal.y, &normal.z};
        for (float* component : components) {
            const int next = m_in.peekAfterBlanks();
            if (next == '\n' || next == '\r') passedLineEnd = true;
            if (!m_in.readFloat(*component)) {
                complete = false;
                break;
            }
        }
        if (!complete) {
            normal.set(0.0f, 0.0f, 0.0f);
            m_in.clear();
            if (!passedLineEnd) m_in.skipLine();
        }
        m_mesh.m_normals.push_back(normal);
    }

    void readFace() {
        const std::int64_t vertexCount = static_cast<std::int64_t>(m_mesh.m_vertices.size());
        const std::int64_t texCoordCount = static_cast<std::int64_t>(m_mesh.m_texCoords.size());
        const std::int64_t normalCount = static_cast<std::int64_t>(m_mesh.m_normals.size());
        m_corners.clear();
        for (;;) {
            int vertex = 0;
            int texCoord = -1;
            int normal = -1;
            if (!m_in.readInt(vertex)) break;
            if (m_in.peek() == '/') {
                m_in.bump();
                if (beginsInt(m_in.peek())) {
                    if (!m_in.readInt(texCoord)) break;
                    texCoord = resolve(texCoord, texCoordCount);
                }
                if (m_in.peek() == '/') {
                    m_in.bump();
                    if (beginsInt(m_in.peek())) {
                        if (!m_in.readInt(normal)) break;
                        normal = resolve(normal, normalCount);
                    }
                }
            }
            // Field by field: a whole-record copy of a corner just stored in
            // parts would stall on the store buffer.
            SCorner& corner = m_corners.emplace_back();
            corner.vertex = resolve(vertex, vertexCount);
            corner.texCoord = texCoord;
            corner.normal = normal;
        }
        m_in.clear();

        m_mesh.m_faces.emplace_back();
        SPolygonFace& face = m_mesh.m_faces.back();
        const std::size_t count = m_corners.size();
        if (count > face.vertIndices.capacity()) {
            // Exactly the room needed, so trimming leaves the lists alone.
            face.vertIndices.reserve(count);
            face.texIndices.reserve(count);
            face.normIndices.reserve(count);
        }
        for (const SCorner& corner : m_corners) face.addVertTexNorm(corner.vertex, corner.texCoord, corner.normal);
    }

    // The name is the word on the statement's own line. A bare "usemtl"
    // (exporters write one for "no material") names the empty material
    // rather than swallowing the first word of the next line, which would
    // lose that statement.
    void useMaterial() {
        std::string_view word;
        const int next = m_in.peekAfterBlanks();
        if (next != '\n' && next != '\r' && next != TInput::NO_CHAR) m_in.readWord(word);
        const std::string name(word);
        const auto found = CObjMeshParser::m_materialMap.find(name);
        if (found != CObjMeshParser::m_materialMap.end()) {
            m_mesh.m_material = found->second;
        } else {
            CLogger::get() << "  * Material not found in current mtllib :\"" << name << "\". Ignoring material.\n";
        }
    }

    CMesh& m_mesh;
    TInput& m_in;
    std::vector<SCorner> m_corners; // reused from face to face
};

#endif
