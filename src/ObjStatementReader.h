// SPDX-License-Identifier: MIT
// ObjStatementReader.h - the OBJ statement logic, written once over an input.
//
// CObjStatementReader<TInput> carries out OBJ statements over any input that
// offers the reads of CTextCursor (TextCursor.h): the file cursor that
// CObjMeshParser::parse uses, or CStreamTextInput (StreamTextInput.h) over a
// std::istream (parseObjStream). Both run the same code, so the
// fast reader and a reader built on the standard stream's formatted
// extraction give the same mesh and the same log for every file, which the
// tests check file by file.
//
// The reader knows the input, the mesh and the load's material context
// (table, directory, log; ObjMaterialContext.h) and nothing else: opening
// the file, sizing the arrays and the closing lines are the load's
// (ObjMeshParser.cpp, ObjLoadLogAndTrim.h).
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
//            the load's directory, is an existing file; otherwise each blank-separated
//            word is a library. One that cannot be read is reported and
//            skipped.
//   usemtl   one word on its own line: the material copied from the table
//            into m_material and recorded for the faces after it
//            (CMesh::useMaterialFrom), or a warning.
//   l        only when line elements are read (setReadLineElements): points
//            on the statement's own line, each "v" or "v/t" (a further "/n"
//            is read past), resolved as a face's corners are; reading stops
//            at the first point whose int cannot be read, and the rest of
//            the line is skipped, so that a line never changes what else is
//            read. A line of two points or more goes to CMesh::m_lines in
//            the mesh's current material. Otherwise skipped like any other.
// Anything else is skipped to its line end; a line ends at a line feed or a
// carriage return.
#ifndef TESSALOOM_OBJSTATEMENTREADER_H
#define TESSALOOM_OBJSTATEMENTREADER_H

#include "ObjIndexListTally.h"
#include "Mesh.h"
#include "ObjMaterialContext.h"
#include "TextCursor.h" // the interface TInput follows

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// TContext carries out the material statements (ObjMaterialContext.h has
// the interface); a load read in pieces gives one that records them, to be
// carried out in file order afterwards.
template <class TInput, class TContext = CObjMaterialContext>
class CObjStatementReader {
public:
    CObjStatementReader(CMesh& mesh, TInput& in, TContext& context) : m_mesh(mesh), m_in(in), m_context(context) {}

    // For a piece of a file read into a mesh of its own: how many entries
    // each array of the whole load holds before the piece, so that relative
    // indices count back from the whole load's arrays. 0 by default.
    void setEntriesBefore(std::int64_t vertices, std::int64_t texCoords, std::int64_t normals) {
        m_verticesBefore = vertices;
        m_texCoordsBefore = texCoords;
        m_normalsBefore = normals;
    }
    // Whether "l" statements are read into CMesh::m_lines (off: skipped).
    void setReadLineElements(bool read) { m_readLines = read; }

    // Whether a relative index was read (its value depends on the counts
    // before the piece).
    bool readRelativeIndex() const { return m_relativeIndexRead; }

    // Reads statements until the input ends, with progress lines for inputs
    // over 1 MiB. size is the whole file's; positions count from its start.
    void readAll(std::uint64_t size) { readStatements(CLoggedProgress(m_context.log(), size)); }

    // The statement loop, one for every way of reading: progress.before(in)
    // is called before each statement, and may ask the input for the
    // statement's position (tell(), which marks a failed input failed, so
    // only when it reports progress). False when the reader stopped before
    // the input's end (a statement without a keyword).
    // The policy is taken by value: a copy of the loop's own, whose state
    // stays in registers across the statements.
    template <class TProgress>
    bool readStatements(TProgress progress) {
        while (m_in.skipCommentLine()) {
            progress.before(m_in);
            if (!processLine()) return false;
        }
        return true;
    }

    // The progress of a load read on one thread: a line in the log at the
    // first statement at or past each step.
    class CLoggedProgress {
    public:
        CLoggedProgress(CLogger& log, std::uint64_t size)
            : m_log(log), m_size(size), m_report(size > PROGRESS_MIN_SIZE), m_threshold(progressThreshold(10, size)) {}
        void before(TInput& in) {
            if (!m_report) return;
            // percent >= step exactly when position >= ceil(step * size / 100)
            const std::int64_t position = in.tell();
            if (position >= 0 && static_cast<std::uint64_t>(position) >= m_threshold) {
                const std::uint64_t at = static_cast<std::uint64_t>(position);
                m_threshold = progressThreshold(logProgress(m_log, at, m_size) + 10, m_size);
            }
        }

    private:
        CLogger& m_log;
        const std::uint64_t m_size;
        const bool m_report;
        std::uint64_t m_threshold;
    };

    // The index lists of every face this reader made, for the closing steps.
    const SObjIndexListTally& listTally() const { return m_listTally; }

    // One statement; false only when no keyword can be read.
    TESSALOOM_ALWAYS_INLINE bool processLine() {
        // The frequent keywords without a word taken first.
        switch (m_in.readShortKeyword()) {
        case TInput::KEYWORD_V: readVertex(); return true;
        case TInput::KEYWORD_VT: readTexCoord(); return true;
        case TInput::KEYWORD_VN: readNormal(); return true;
        case TInput::KEYWORD_F: readFace(); return true;
        default: break;
        }
        std::string_view keyword;
        if (!m_in.readWord(keyword)) return false;
        switch (keyword.size()) {
        case 1:
            if (keyword[0] == 'v') {
                readVertex();
                return true;
            }
            if (keyword[0] == 'f') {
                readFace();
                return true;
            }
            if (keyword[0] == 'l' && m_readLines) {
                readLine();
                return true;
            }
            break;
        case 2:
            if (keyword[0] == 'v' && keyword[1] == 't') {
                readTexCoord();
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
                m_context.readLibraries(text);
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

    // Files over this size get progress lines; one is due at the first
    // statement at or past the threshold of each step (a multiple of ten
    // percent).
    static const std::uint64_t PROGRESS_MIN_SIZE = 1048576;
    static std::uint64_t progressThreshold(std::uint64_t step, std::uint64_t size) { return (step * size + 99) / 100; }
    // The progress line for a statement at position: its percentage rounded
    // down to a step, which is returned.
    static std::uint64_t logProgress(CLogger& log, std::uint64_t position, std::uint64_t size) {
        const std::uint64_t shown = position * 100 / size / 10 * 10;
        log << "  " << shown << " % done...\n" << std::flush;
        return shown;
    }

private:
    struct SCorner {
        int vertex;
        int texCoord;
        int normal;
    };

    static bool beginsInt(int c) { return (c >= '0' && c <= '9') || c == '-' || c == '+'; }

    // A relative index counts back from the end of the array as it is now.
    int resolve(int index, std::int64_t arraySize) {
        if (index >= 0) return index;
        m_relativeIndexRead = true;
        const std::int64_t absolute = arraySize + index;
        if (absolute < CMesh::FIRST_INDEX) return 0;
        return absolute > INT_MAX ? INT_MAX : static_cast<int>(absolute);
    }

    void readThree(SVertex& vertex) {
        // After a failed read the others would fail and store nothing.
        if (m_in.readFloat(vertex.x) && m_in.readFloat(vertex.y)) m_in.readFloat(vertex.z);
    }

    void readVertex() {
        SVertex position = {0.0f, 0.0f, 0.0f};
        readThree(position);
        m_mesh.addVertex(position);
        m_in.clear();
    }

    void readTexCoord() {
        SVertex texCoord = {0.0f, 0.0f, 0.0f};
        readThree(texCoord);
        m_mesh.m_texCoords.push_back(texCoord);
        m_in.clear();
    }

    void readNormal() {
        if constexpr (TInput::CAN_REWIND) {
            // Where all three components can be read, the line ends looked
            // for between them change nothing: the reads alone give the same
            // normal and leave the input at the same place. Otherwise the
            // reads are made again, looking.
            const auto mark = m_in.mark();
            SVertex read;
            if (m_in.readFloat(read.x) && m_in.readFloat(read.y) && m_in.readFloat(read.z)) {
                m_mesh.m_normals.push_back(read);
                return;
            }
            if (!m_in.rewind(mark)) {
                // The reads went on into the input's next range, which a
                // range begins only after a line feed: white space ran to
                // that line feed, so the reads had passed a line end.
                m_in.clear();
                m_mesh.m_normals.push_back(SVertex{0.0f, 0.0f, 0.0f});
                return;
            }
        }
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

    // The arrays' sizes for relative indices, asked only for one (no face
    // adds to the arrays, so they are the sizes at the face's start).
    int resolveVertex(int index) {
        return index >= 0 ? index
                          : resolve(index, m_verticesBefore + static_cast<std::int64_t>(m_mesh.m_vertices.size()));
    }
    int resolveTexCoord(int index) {
        return index >= 0 ? index
                          : resolve(index, m_texCoordsBefore + static_cast<std::int64_t>(m_mesh.m_texCoords.size()));
    }
    int resolveNormal(int index) {
        return index >= 0 ? index
                          : resolve(index, m_normalsBefore + static_cast<std::int64_t>(m_mesh.m_normals.size()));
    }

    void readFace() {
        m_corners.clear();
        for (;;) {
            int vertex = 0;
            int texCoord = TInput::NOT_WRITTEN;
            int normal = TInput::NOT_WRITTEN;
            const int found = m_in.readCorner(vertex, texCoord, normal);
            if (found == TInput::NO_CORNER) break;
            if (found == TInput::CORNER) {
                texCoord = texCoord == TInput::NOT_WRITTEN ? -1 : resolveTexCoord(texCoord);
                normal = normal == TInput::NOT_WRITTEN ? -1 : resolveNormal(normal);
            } else if (!readCornerSlowly(vertex, texCoord, normal)) {
                break;
            }
            // Field by field: a whole-record copy of a corner just stored in
            // parts would stall on the store buffer.
            SCorner& corner = m_corners.emplace_back();
            corner.vertex = resolveVertex(vertex);
            corner.texCoord = texCoord;
            corner.normal = normal;
        }
        m_in.clear();

        // Capacity for three corners, as every face has, or exactly what a
        // larger polygon needs (made at once, not grown), so trimming leaves
        // the lists alone.
        const std::size_t count = m_corners.size();
        SPolygonFace& face = count > 3 ? m_mesh.m_faces.emplace_back(count) : m_mesh.m_faces.emplace_back();
        for (const SCorner& corner : m_corners) face.addVertTexNorm(corner.vertex, corner.texCoord, corner.normal);
        m_listTally.addFace(face, m_mesh.m_faces.size() - 1);
    }

    // One corner read by read: false when an int cannot be read, which
    // drops the corner and ends the face.
    bool readCornerSlowly(int& vertex, int& texCoord, int& normal) {
        texCoord = -1;
        normal = -1;
        if (!m_in.readInt(vertex)) return false;
        if (m_in.peek() == '/') {
            m_in.bump();
            if (beginsInt(m_in.peek())) {
                if (!m_in.readInt(texCoord)) return false;
                texCoord = resolveTexCoord(texCoord);
            }
            if (m_in.peek() == '/') {
                m_in.bump();
                if (beginsInt(m_in.peek())) {
                    if (!m_in.readInt(normal)) return false;
                    normal = resolveNormal(normal);
                }
            }
        }
        return true;
    }

    void readLine() {
        const std::int64_t vertexCount = m_verticesBefore + static_cast<std::int64_t>(m_mesh.m_vertices.size());
        const std::int64_t texCoordCount = m_texCoordsBefore + static_cast<std::int64_t>(m_mesh.m_texCoords.size());
        m_corners.clear();
        for (;;) {
            const int next = m_in.peekAfterBlanks();
            if (!beginsInt(next)) break;
            int vertex = 0;
            int texCoord = -1;
            if (!m_in.readInt(vertex)) break;
            if (m_in.peek() == '/') {
                m_in.bump();
                if (beginsInt(m_in.peek())) {
                    if (!m_in.readInt(texCoord)) break;
                    texCoord = resolve(texCoord, texCoordCount);
                }
                if (m_in.peek() == '/') {
                    m_in.bump();
                    int normal = 0;
                    if (beginsInt(m_in.peek()) && !m_in.readInt(normal)) break;
                }
            }
            SCorner& corner = m_corners.emplace_back();
            corner.vertex = resolve(vertex, vertexCount);
            corner.texCoord = texCoord;
            corner.normal = -1;
        }
        m_in.clear();
        const int next = m_in.peekAfterBlanks();
        if (next != '\n' && next != '\r') {
            m_in.clear();
            m_in.skipLine();
        }
        m_in.clear();
        if (m_corners.size() < 2) return;
        SLineElement& line = m_mesh.m_lines.emplace_back();
        line.vertIndices.reserve(m_corners.size());
        line.texIndices.reserve(m_corners.size());
        for (const SCorner& corner : m_corners) {
            line.vertIndices.push_back(corner.vertex);
            line.texIndices.push_back(corner.texCoord);
        }
        line.material = m_mesh.getCurrentMaterial();
    }

    // The name is the word on the statement's own line. A bare "usemtl"
    // (exporters write one for "no material") names the empty material
    // rather than swallowing the first word of the next line, which would
    // lose that statement.
    void useMaterial() {
        std::string_view word;
        const int next = m_in.peekAfterBlanks();
        if (next != '\n' && next != '\r' && next != TInput::NO_CHAR) m_in.readWord(word);
        m_context.useMaterial(m_mesh, std::string(word));
    }

    CMesh& m_mesh;
    TInput& m_in;
    TContext& m_context;
    std::vector<SCorner> m_corners; // reused from face to face
    std::int64_t m_verticesBefore = 0;
    std::int64_t m_texCoordsBefore = 0;
    std::int64_t m_normalsBefore = 0;
    bool m_relativeIndexRead = false;
    bool m_readLines = false;
    SObjIndexListTally m_listTally;
};

#endif
