// SPDX-License-Identifier: MIT
#include "ObjPieceLoad.h"

#include "FileWindow.h"
#include "ObjPieceHeapReserve.h"
#include "ObjPieceThreadPool.h"
#include "ObjArrayReservation.h"
#include "ObjMeshParser.h"
#include "ObjStatementCounter.h"
#include "ObjStatementReader.h"
#include "ReadBuffer.h"
#include "TextCursor.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <ostream>
#include <string_view>
#include <system_error>
#include <new>
#include <pthread.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

typedef CObjStatementReader<CTextCursor> CWholeReader;

// A material statement of a piece, recorded to be carried out in order.
struct SMaterialStatement {
    bool library;          // "mtllib" (text is the rest of its line) or "usemtl" (text is the name)
    std::uint64_t ordinal; // the statement's number in its piece, from 1
    std::size_t faces;     // faces of the piece before it
    std::size_t lines;     // line elements of the piece before it
    std::string text;
};

// The first statement of a piece at or past a progress threshold.
struct SProgressMark {
    bool present = false;
    std::uint64_t ordinal = 0;
    std::uint64_t position = 0;
};

// Threads that fault in the mesh's arrays at most.
const unsigned kPrefaultThreads = 4;

// Each thread reads its piece through a buffer of this size.
const std::size_t kPieceBlockSize = std::size_t(256) << 10;

// Progress steps 1 to 10 stand for 10 to 100 percent.
const int kLastStep = 10;

struct SPiece {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;

    // The counting pass.
    SObjStatementCounts counts;
    int firstText = CTextCursor::NO_CHAR; // the first byte that is not white space

    // The reading pass.
    std::uint64_t verticesBefore = 0; // entries of the load's arrays before the piece
    std::uint64_t texCoordsBefore = 0;
    std::uint64_t normalsBefore = 0;
    std::unique_ptr<CMesh> mesh; // the piece's own arrays, placeholders included
    std::vector<SMaterialStatement> statements;
    SProgressMark progress[kLastStep + 1];
    SObjIndexListTally listTally; // of the piece's faces, by their place in the piece
    bool relativeIndex = false;
    bool stopped = false; // the reader ended the load inside the piece
    std::exception_ptr error;
};

// What one thread keeps from piece to piece: its read buffer, mapped once.
// Mapping and unmapping a buffer a piece made every thread of the load wait
// on the others in the kernel (an unmap interrupts each CPU the process runs
// on), and past four threads the load got slower with every thread added.
class CThreadScratch {
public:
    // Throws std::bad_alloc when the buffer cannot be had.
    CReadBuffer& block() {
        if (!m_block) m_block.reset(new CReadBuffer(kPieceBlockSize));
        return *m_block;
    }

private:
    std::unique_ptr<CReadBuffer> m_block;
};

// Records the material statements of a piece instead of carrying them out.
class CPieceContext {
public:
    explicit CPieceContext(SPiece& piece) : m_piece(piece) {}

    void readLibraries(std::string_view text) {
        m_piece.statements.push_back(
            {true, m_ordinal, m_piece.mesh->m_faces.size(), m_piece.mesh->m_lines.size(), std::string(text)});
    }
    void useMaterial(CMesh& mesh, const std::string& name) {
        m_piece.statements.push_back({false, m_ordinal, mesh.m_faces.size(), mesh.m_lines.size(), name});
    }

    std::uint64_t m_ordinal = 0;

private:
    SPiece& m_piece;
};

bool mayBeginNumber(int c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

void countPiece(const CInputFile& file, SPiece& piece, CThreadScratch& scratch) {
    try {
        CObjStatementCounter counter;
        const CReadBuffer& block = scratch.block();
        const std::size_t blockSize = block.size();
        for (std::uint64_t offset = piece.begin; offset < piece.end;) {
            const std::uint64_t left = piece.end - offset;
            const std::size_t size = left < blockSize ? static_cast<std::size_t>(left) : blockSize;
            file.readAt(offset, block.get(), size);
            if (piece.firstText == CTextCursor::NO_CHAR) {
                for (std::size_t i = 0; i < size; ++i) {
                    if (!CTextCursor::isSpace(block.get()[i])) {
                        piece.firstText = static_cast<unsigned char>(block.get()[i]);
                        break;
                    }
                }
            }
            counter.feed(block.get(), block.get() + size);
            offset += size;
        }
        piece.counts = counter.counts();
    } catch (...) {
        piece.error = std::current_exception();
    }
}

// A piece's heap reserve is made for at most this many faces (about 6 MB of
// lists).
const std::uint64_t kMaxHeapReserveFaces = 1u << 16;

// The statements of the piece into its own mesh, as the single reader reads
// them, recording where its progress lines fall.
void readPiece(const CInputFile& file, SPiece& piece, std::uint64_t fileSize, CThreadScratch& scratch,
               std::unique_ptr<CMesh> spare, bool readLines) {
    try {
        if (spare) {
            spare->clear(); // keeps the arrays' capacity
            piece.mesh = std::move(spare);
        } else {
            piece.mesh.reset(new CMesh);
        }
        CMesh& mesh = *piece.mesh;
        const CObjPieceHeapReserve heapReserve(
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.counts.faces, kMaxHeapReserveFaces)) *
            CObjPieceHeapReserve::LIST_BYTES_PER_FACE);
        mesh.m_vertices.reserve(static_cast<std::size_t>(piece.counts.vertices) + CMesh::FIRST_INDEX);
        mesh.m_texCoords.reserve(static_cast<std::size_t>(piece.counts.texCoords) + CMesh::FIRST_INDEX);
        mesh.m_normals.reserve(static_cast<std::size_t>(piece.counts.normals) + CMesh::FIRST_INDEX);
        mesh.m_faces.reserve(static_cast<std::size_t>(piece.counts.faces));

        CFileWindow window(file, piece.begin, piece.end, kPieceBlockSize, scratch.block());
        CTextCursor cursor = window.cursor();
        CPieceContext context(piece);
        CObjStatementReader<CTextCursor, CPieceContext> reader(mesh, cursor, context);
        reader.setReadLineElements(readLines);
        reader.setEntriesBefore(static_cast<std::int64_t>(piece.verticesBefore),
                                static_cast<std::int64_t>(piece.texCoordsBefore),
                                static_cast<std::int64_t>(piece.normalsBefore));
        const bool reportProgress = fileSize > CWholeReader::PROGRESS_MIN_SIZE;
        int step = 1;
        std::uint64_t ordinal = 0;
        try {
            while (cursor.skipCommentLine()) {
                context.m_ordinal = ++ordinal;
                if (reportProgress) {
                    const std::int64_t position = cursor.tell();
                    while (position >= 0 && step <= kLastStep &&
                           static_cast<std::uint64_t>(position) >=
                               CWholeReader::progressThreshold(static_cast<std::uint64_t>(step) * 10, fileSize)) {
                        piece.progress[step].present = true;
                        piece.progress[step].ordinal = ordinal;
                        piece.progress[step].position = static_cast<std::uint64_t>(position);
                        ++step;
                    }
                }
                if (!reader.processLine()) {
                    piece.stopped = true;
                    break;
                }
            }
        } catch (...) {
            piece.error = std::current_exception(); // what was read still counts
        }
        piece.relativeIndex = reader.readRelativeIndex();
        piece.listTally = reader.listTally();
    } catch (...) {
        piece.error = std::current_exception();
    }
}

// Threads beside the calling one, each running work with scratch of its own
// until it returns false; waited for on every way out. They come from the
// process's pool (CObjPieceHelpers), whose threads have small stacks (the
// default, 8 MiB each, counts in full against an address-space limit: 256
// threads took 2 GiB); the counting and reading need a few kilobytes,
// material libraries are read on the calling thread. A thread that cannot
// be had means fewer helpers: the calling thread does the rest.
class CHelpers {
public:
    CHelpers(unsigned count, const std::function<bool(CThreadScratch&)>& work)
        : m_work(work), m_runs(count, [this] {
              CThreadScratch scratch;
              while (!m_stop.load(std::memory_order_relaxed) && m_work(scratch)) {
              }
          }) {}
    // Before m_runs waits for the runs that began.
    ~CHelpers() { m_stop.store(true); }
    CHelpers(const CHelpers&) = delete;
    CHelpers& operator=(const CHelpers&) = delete;

private:
    std::function<bool(CThreadScratch&)> m_work;
    std::atomic<bool> m_stop{false};
    CObjPieceHelpers m_runs;
};

// What a thread's malloc arena reserves of the address space (glibc, 64-bit).
const std::uint64_t kArenaReserve = std::uint64_t(64) << 20;

// Bytes of address space the process may still map under its limit;
// UINT64_MAX without a limit.
std::uint64_t addressSpaceLeft() {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    unsigned long long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const std::uint64_t mapped =
        static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t cap = static_cast<std::uint64_t>(limit.rlim_cur);
    return mapped < cap ? cap - mapped : 0;
}

bool isOutOfMemory(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Capacity for needed entries, as pushing one entry at a time would have made
// it: the capacity doubles from what it is.
template <typename T>
void reserveAsGrowing(std::vector<T>& items, std::size_t needed) {
    if (needed <= items.capacity()) return;
    std::size_t capacity = items.capacity();
    while (capacity < needed)
        capacity = capacity == 0 ? 1 : (capacity > items.max_size() - capacity ? items.max_size() : capacity * 2);
    items.reserve(capacity);
}

template <typename T>
void appendAsGrowing(std::vector<T>& items, const std::vector<T>& more, std::size_t from) {
    if (more.size() <= from) return;
    reserveAsGrowing(items, items.size() + (more.size() - from));
    items.insert(items.end(), more.begin() + static_cast<std::ptrdiff_t>(from), more.end());
}

// The calling thread's part: the pieces' results into the mesh in file order.
class CReplay {
public:
    CReplay(CMesh& mesh, CObjMaterialContext& context, std::uint64_t fileSize, SObjIndexListTally& listTally)
        : m_mesh(mesh), m_context(context), m_fileSize(fileSize), m_listTally(listTally) {}

    void apply(SPiece& piece) {
        CMesh& source = *piece.mesh;
        m_listTally.append(piece.listTally, m_mesh.m_faces.size());
        const std::size_t first = static_cast<std::size_t>(CMesh::FIRST_INDEX);
        appendAsGrowing(m_mesh.m_vertices, source.m_vertices, first);
        appendAsGrowing(m_mesh.m_texCoords, source.m_texCoords, first);
        appendAsGrowing(m_mesh.m_normals, source.m_normals, first);
        // Strict comparisons in file order, as addVertex makes them: the
        // first of equal values stays.
        widen(m_mesh.m_min.x, m_mesh.m_max.x, source.m_min.x, source.m_max.x);
        widen(m_mesh.m_min.y, m_mesh.m_max.y, source.m_min.y, source.m_max.y);
        widen(m_mesh.m_min.z, m_mesh.m_max.z, source.m_min.z, source.m_max.z);

        std::size_t moved = 0;
        std::size_t movedLines = 0;
        for (const SMaterialStatement& statement : piece.statements) {
            writeProgress(piece, statement.ordinal);
            moveFaces(source, moved, statement.faces);
            moveLines(source, movedLines, statement.lines);
            if (statement.library)
                m_context.readLibraries(statement.text);
            else
                m_context.useMaterial(m_mesh, statement.text);
        }
        writeProgress(piece, ~std::uint64_t(0));
        moveFaces(source, moved, source.m_faces.size());
        moveLines(source, movedLines, source.m_lines.size());
    }

private:
    static void widen(float& min, float& max, float pieceMin, float pieceMax) {
        if (min > pieceMin) min = pieceMin;
        if (pieceMax > max) max = pieceMax;
    }

    void moveFaces(CMesh& source, std::size_t& moved, std::size_t upTo) {
        if (upTo <= moved) return;
        reserveAsGrowing(m_mesh.m_faces, m_mesh.m_faces.size() + (upTo - moved));
        const auto from = source.m_faces.begin() + static_cast<std::ptrdiff_t>(moved);
        const auto to = source.m_faces.begin() + static_cast<std::ptrdiff_t>(upTo);
        m_mesh.m_faces.insert(m_mesh.m_faces.end(), std::make_move_iterator(from), std::make_move_iterator(to));
        moved = upTo;
    }

    // The piece's lines were read without the load's materials: each takes
    // the material the load is in when it is replayed.
    void moveLines(CMesh& source, std::size_t& moved, std::size_t upTo) {
        for (; moved < upTo && moved < source.m_lines.size(); ++moved) {
            m_mesh.m_lines.push_back(std::move(source.m_lines[moved]));
            m_mesh.m_lines.back().material = m_mesh.getCurrentMaterial();
        }
    }

    // The progress lines due at the piece's statements up to ordinal.
    void writeProgress(const SPiece& piece, std::uint64_t ordinal) {
        while (m_step <= kLastStep && piece.progress[m_step].present && piece.progress[m_step].ordinal <= ordinal) {
            const SProgressMark& mark = piece.progress[m_step];
            const std::uint64_t shown = CWholeReader::logProgress(m_context.log(), mark.position, m_fileSize);
            m_step = static_cast<int>(shown / 10) + 1;
        }
    }

    CMesh& m_mesh;
    CObjMaterialContext& m_context;
    const std::uint64_t m_fileSize;
    SObjIndexListTally& m_listTally;
    int m_step = 1;
};

// The unused capacity of an array, from its end to its capacity.
template <typename T>
void addUnusedCapacity(std::vector<std::pair<char*, std::size_t>>& ranges, std::vector<T>& items) {
    char* const data = reinterpret_cast<char*>(items.data());
    if (data == nullptr || items.capacity() == items.size()) return;
    ranges.emplace_back(data + items.size() * sizeof(T), (items.capacity() - items.size()) * sizeof(T));
}

// Has the threads fault in the capacity reserved for the mesh's arrays, a slice
// each: the calling thread fills them in order afterwards, and fresh pages
// (zeroed by the kernel as they are first touched) would cost it more than
// the copying. Only a hint to the kernel; nothing is written.
void prefaultReserved(CMesh& mesh, unsigned threads) {
#ifdef MADV_POPULATE_WRITE
    std::vector<std::pair<char*, std::size_t>> ranges;
    addUnusedCapacity(ranges, mesh.m_vertices);
    addUnusedCapacity(ranges, mesh.m_texCoords);
    addUnusedCapacity(ranges, mesh.m_normals);
    addUnusedCapacity(ranges, mesh.m_faces);
    // Slices on huge-page bounds, so that no huge page is split between
    // threads.
    const std::uintptr_t slice = std::uintptr_t(4) << 20;
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::vector<std::pair<char*, std::size_t>> slices;
    for (const auto& range : ranges) {
        const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(range.first) + page - 1) & ~(page - 1);
        const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(range.first) + range.second) & ~(page - 1);
        for (std::uintptr_t at = begin; at < end;) {
            const std::uintptr_t next = std::min(end, (at & ~(slice - 1)) + slice);
            slices.emplace_back(reinterpret_cast<char*>(at), static_cast<std::size_t>(next - at));
            at = next;
        }
    }
    if (slices.size() < 2) return;
    std::atomic<std::size_t> next{0};
    auto work = [&](CThreadScratch&) {
        const std::size_t index = next.fetch_add(1);
        if (index >= slices.size()) return false;
        ::madvise(slices[index].first, slices[index].second, MADV_POPULATE_WRITE);
        return true;
    };
    // A few threads are as fast as many: past four, they wait on each other
    // in the kernel's page allocator (on a busy 15-CPU machine, four threads
    // took 4 to 57 ms over the generated sphere's arrays, fifteen 60 to 108).
    const CHelpers helpers(std::min(threads, kPrefaultThreads) - 1, work);
    CThreadScratch unused;
    while (work(unused)) {
    }
#else
    (void)mesh;
    (void)threads;
#endif
}

// Cuts [begin, size) at line starts into at most count pieces of about the
// same length. A line longer than a piece makes fewer pieces.
std::vector<SPiece> cutIntoPieces(const CInputFile& file, std::uint64_t begin, std::size_t count) {
    const std::uint64_t size = file.size();
    std::vector<SPiece> pieces;
    std::uint64_t start = begin;
    std::vector<char> block(65536);
    for (std::size_t i = 1; i < count && start < size; ++i) {
        const std::uint64_t nominal = begin + (size - begin) / count * i;
        if (nominal <= start) continue;
        // The line start at or after nominal: behind the first line feed
        // from nominal - 1 on.
        std::uint64_t offset = nominal - 1;
        std::uint64_t cut = size;
        while (offset < size) {
            const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - offset));
            file.readAt(offset, block.data(), length);
            const void* lineFeed = std::memchr(block.data(), '\n', length);
            if (lineFeed != nullptr) {
                cut = offset + static_cast<std::uint64_t>(static_cast<const char*>(lineFeed) - block.data()) + 1;
                break;
            }
            offset += length;
        }
        if (cut >= size) break;
        SPiece piece;
        piece.begin = start;
        piece.end = cut;
        pieces.push_back(std::move(piece));
        start = cut;
    }
    SPiece last;
    last.begin = start;
    last.end = size;
    pieces.push_back(std::move(last));
    return pieces;
}

} // namespace

bool readObjStatementsInParallel(CMesh& mesh, const CInputFile& file, std::uint64_t begin, CObjMaterialContext& context,
                                 unsigned threads, std::uint64_t minimumPiece, SObjIndexListTally& listTally,
                                 bool readLines) {
    const std::uint64_t size = file.size();
    if (threads <= 1 || size <= begin) return false;
    const std::uint64_t byLength = (size - begin) / std::max<std::uint64_t>(minimumPiece, 1);
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t(threads) * 16, byLength));
    if (wanted <= 1) return false;
    std::vector<SPiece> pieces = cutIntoPieces(file, begin, wanted);
    const std::size_t count = pieces.size();
    if (count <= 1) return false;
    // No more threads than pieces, whatever was asked for.
    if (threads > count) threads = static_cast<unsigned>(count);
    // Nor more than the memory a load may use holds: a quarter of the load
    // memory limit for each one's stack and read buffer, and under an
    // address-space limit half the space left, where each thread also counts
    // the malloc arena it makes (64 MiB of address space reserved).
    const std::uint64_t limit = CObjMeshParser::getLoadMemoryLimit();
    const std::uint64_t perThread = OBJ_LOAD_THREAD_STACK + kPieceBlockSize;
    if (limit != 0) threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, limit / 4 / perThread));
    const std::uint64_t spaceLeft = addressSpaceLeft();
    if (spaceLeft != UINT64_MAX)
        threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, spaceLeft / 2 / (perThread + kArenaReserve)));
    if (threads <= 1) return false;

    CThreadScratch own; // the calling thread's
    // The counting pass, all threads at once.
    {
        std::atomic<std::size_t> next{0};
        auto work = [&](CThreadScratch& scratch) {
            const std::size_t index = next.fetch_add(1);
            if (index >= count) return false;
            countPiece(file, pieces[index], scratch);
            return true;
        };
        {
            const CHelpers helpers(threads - 1, work);
            while (work(own)) {
            }
        }
        // A piece whose buffer could not be had on a helper is counted again
        // here, with the calling thread's.
        for (SPiece& piece : pieces) {
            if (isOutOfMemory(piece.error)) {
                piece.error = nullptr;
                piece.firstText = CTextCursor::NO_CHAR;
                countPiece(file, piece, own);
            }
            if (piece.error) std::rethrow_exception(piece.error);
        }
    }
    SObjStatementCounts total;
    for (SPiece& piece : pieces) {
        piece.verticesBefore = total.vertices;
        piece.texCoordsBefore = total.texCoords;
        piece.normalsBefore = total.normals;
        total += piece.counts;
    }
    reserveForStatements(mesh, total);
    prefaultReserved(mesh, threads);

    // The reading pass: the helpers take pieces in order, the calling thread
    // replays them in order and reads pieces itself while it waits. Pieces
    // are read at most a few ahead of the replay, so that the pieces' own
    // arrays never add up to a second copy of the mesh.
    std::mutex mutex;
    // Two signals, so that a piece read wakes only the calling thread and
    // work handed out wakes only as many helpers as it keeps busy: with a
    // dozen threads, waking them all at every step kept the calling thread
    // waiting for the lock longer than it took to replay the pieces.
    std::condition_variable pieceRead; // the calling thread waits on it
    std::condition_variable workReady; // the helpers wait on it
    std::vector<char> done(count, 0);
    std::vector<char> superseded(count, 0); // read again on the calling thread: skipped
    std::size_t claimed = 0;
    std::size_t released = 0; // pieces replayed
    // The meshes of replayed pieces (their face records moved out), for the
    // pieces read next: each thread clears one and fills it again, so that
    // the arrays are mapped once for the few pieces under way, not once a
    // piece, and unmapped only at the end.
    std::vector<std::unique_ptr<CMesh>> spares;
    bool abandoned = false;
    const std::size_t ahead = 2 * static_cast<std::size_t>(threads) + 2;
    // The next piece to read, and a spare mesh if there is one, if a piece
    // may be read now; a helper waits until one may.
    auto claim = [&](bool helper, std::size_t& index, std::unique_ptr<CMesh>& spare) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            while (claimed < count && superseded[claimed]) done[claimed++] = 1;
            if (abandoned || claimed >= count) return false;
            if (claimed < released + ahead) {
                index = claimed++;
                if (!spares.empty()) {
                    spare = std::move(spares.back());
                    spares.pop_back();
                }
                return true;
            }
            if (!helper) return false;
            workReady.wait(lock);
        }
    };
    auto readClaimed = [&](std::size_t index, CThreadScratch& scratch, std::unique_ptr<CMesh> spare) {
        readPiece(file, pieces[index], size, scratch, std::move(spare), readLines);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done[index] = 1;
        }
        pieceRead.notify_one();
    };
    auto helperWork = [&](CThreadScratch& scratch) {
        std::size_t index = 0;
        std::unique_ptr<CMesh> spare;
        if (!claim(true, index, spare)) return false;
        readClaimed(index, scratch, std::move(spare));
        return true;
    };
    const CHelpers helpers(threads - 1, helperWork);
    // Wakes the waiting helpers when the replay ends, on every way out.
    struct SAbandon {
        std::mutex& mutex;
        std::condition_variable& workReady;
        bool& abandoned;
        ~SAbandon() {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                abandoned = true;
            }
            workReady.notify_all();
        }
    } abandon{mutex, workReady, abandoned};
    auto waitFor = [&](std::size_t index) {
        for (;;) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (done[index]) return;
            }
            std::size_t other = 0;
            std::unique_ptr<CMesh> spare;
            if (claim(false, other, spare)) {
                readClaimed(other, own, std::move(spare));
                continue;
            }
            std::unique_lock<std::mutex> lock(mutex);
            pieceRead.wait(lock, [&] { return done[index] != 0; });
            return;
        }
    };
    // The first text behind the end of piece index, or none.
    auto textAfter = [&](std::size_t index) {
        for (std::size_t i = index + 1; i < count; ++i)
            if (pieces[i].firstText != CTextCursor::NO_CHAR) return pieces[i].firstText;
        return CTextCursor::NO_CHAR;
    };

    CReplay replay(mesh, context, size, listTally);
    bool alone = false; // memory ran out beside: the rest is read here
    const std::uint64_t first = static_cast<std::uint64_t>(CMesh::FIRST_INDEX);
    for (std::size_t index = 0; index < count;) {
        // Doubtful cuts join their pieces: the range is read again here, as
        // one, up to the next sound cut.
        std::size_t last = index;
        while (last + 1 < count && mayBeginNumber(textAfter(last))) ++last;
        SPiece* current = &pieces[index];
        std::unique_ptr<SPiece> again; // a range read again on this thread
        bool readAgain = last > index || alone;
        if (!readAgain) {
            waitFor(index);
            if (isOutOfMemory(current->error)) {
                // Memory ran out for a piece read beside the others: the
                // pieces read ahead are dropped and the rest of the file is
                // read here, a piece at a time, as one thread reads it.
                alone = true;
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    abandoned = true;
                }
                workReady.notify_all();
                for (std::size_t i = index; i < count; ++i) {
                    {
                        std::unique_lock<std::mutex> lock(mutex);
                        if (i >= claimed) break;
                        pieceRead.wait(lock, [&] { return done[i] != 0; });
                    }
                    pieces[i].mesh.reset();
                    std::vector<SMaterialStatement>().swap(pieces[i].statements);
                }
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    spares.clear();
                }
                readAgain = true;
            }
        }
        if (!readAgain) {
            const bool countsRight = current->verticesBefore == mesh.m_vertices.size() - first &&
                                     current->texCoordsBefore == mesh.m_texCoords.size() - first &&
                                     current->normalsBefore == mesh.m_normals.size() - first;
            readAgain = current->relativeIndex && !countsRight;
        }
        if (readAgain) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                for (std::size_t i = index; i <= last; ++i) superseded[i] = 1;
            }
            again.reset(new SPiece);
            again->begin = pieces[index].begin;
            again->end = pieces[last].end;
            for (std::size_t i = index; i <= last; ++i) again->counts += pieces[i].counts;
            again->verticesBefore = mesh.m_vertices.size() - first;
            again->texCoordsBefore = mesh.m_texCoords.size() - first;
            again->normalsBefore = mesh.m_normals.size() - first;
            readPiece(file, *again, size, own, nullptr, readLines);
            current = again.get();
        }
        if (current->mesh) replay.apply(*current);
        // The piece's face records are moved; its mesh is read into again.
        for (std::size_t i = index; i <= last; ++i) {
            waitFor(i); // a helper may still be reading it
            std::vector<SMaterialStatement>().swap(pieces[i].statements);
        }
        const std::size_t freed = last + 1 - index; // pieces that may now be claimed
        {
            const std::lock_guard<std::mutex> lock(mutex);
            for (std::size_t i = index; i <= last; ++i)
                if (pieces[i].mesh) spares.push_back(std::move(pieces[i].mesh));
            if (again && again->mesh) spares.push_back(std::move(again->mesh));
            released = last + 1;
        }
        for (std::size_t i = 0; i < freed && i < threads; ++i) workReady.notify_one();
        if (current->error) std::rethrow_exception(current->error);
        if (current->stopped) break;
        index = last + 1;
    }
    return true;
}
