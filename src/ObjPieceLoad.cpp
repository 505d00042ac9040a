// SPDX-License-Identifier: MIT
#include "ObjPieceLoad.h"

#include "FileWindow.h"
#include "ObjPiece.h"
#include "ObjPieceFaceRelease.h"
#include "ObjPieceHeapReserve.h"
#include "ObjPieceQueue.h"
#include "ObjPieceReplay.h"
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
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string_view>
#include <new>
#include <pthread.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

typedef CObjStatementReader<CTextCursor> CWholeReader;

// Each thread reads its piece through a buffer of this size.
const std::size_t kPieceBlockSize = std::size_t(256) << 10;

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

// The progress of a piece: numbers its statements for the recorded
// material statements, and marks the first statement at or past each step's
// threshold, where the replay writes the line the one-thread load writes.
class CPieceProgress {
public:
    CPieceProgress(SPiece& piece, CPieceContext& context, std::uint64_t fileSize)
        : m_piece(piece), m_context(context), m_fileSize(fileSize),
          m_report(fileSize > CWholeReader::PROGRESS_MIN_SIZE) {}

    void before(CTextCursor& in) {
        m_context.m_ordinal = ++m_ordinal;
        if (!m_report) return;
        const std::int64_t position = in.tell();
        while (position >= 0 && m_step <= OBJ_PIECE_LAST_STEP &&
               static_cast<std::uint64_t>(position) >=
                   CWholeReader::progressThreshold(static_cast<std::uint64_t>(m_step) * 10, m_fileSize)) {
            SProgressMark& mark = m_piece.progress[m_step];
            mark.present = true;
            mark.ordinal = m_ordinal;
            mark.position = static_cast<std::uint64_t>(position);
            ++m_step;
        }
    }

private:
    SPiece& m_piece;
    CPieceContext& m_context;
    const std::uint64_t m_fileSize;
    const bool m_report;
    int m_step = 1;
    std::uint64_t m_ordinal = 0;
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
        // The arrays first: blocks below 4 MiB come from the heap once the
        // reserve has run, and arrays taken after it would be cut from it.
        reserveArrays(mesh, piece.counts);
        const CObjPieceHeapReserve heapReserve(
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.counts.faces, kMaxHeapReserveFaces)) *
            CObjPieceHeapReserve::LIST_BYTES_PER_FACE);

        CFileWindow window(file, piece.begin, piece.end, kPieceBlockSize, scratch.block());
        CTextCursor cursor = window.cursor();
        CPieceContext context(piece);
        CObjStatementReader<CTextCursor, CPieceContext> reader(mesh, cursor, context);
        reader.setReadLineElements(readLines);
        reader.setEntriesBefore(static_cast<std::int64_t>(piece.verticesBefore),
                                static_cast<std::int64_t>(piece.texCoordsBefore),
                                static_cast<std::int64_t>(piece.normalsBefore));
        try {
            piece.stopped = !reader.readStatements(CPieceProgress(piece, context, fileSize));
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
    // Every thread of the load: what fresh memory costs depends on where the
    // system finds it. Under a hypervisor that takes back the memory a guest
    // has freed, the pages freed by a large process just before are backed
    // anew as they are touched: 150 MB on huge pages took 4 threads 60 to 160
    // ms there, 15 threads 6 to 60 (about 5 and 6 ms on memory the guest
    // held). Capped at four threads (on an older kernel of another machine,
    // more waited on each other in the page allocator), the generated grid
    // took 1.45 x the time of 15 threads on this one after such a process,
    // the sphere 1.06 x (medians of 10 to 16 rounds), and as long otherwise.
    const CHelpers helpers(threads - 1, work);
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
    // A line is found in the first few bytes: blocks of 64 KiB read 15 MB
    // for the 240 cuts of a 100 MB file, a millisecond before any thread
    // starts.
    std::vector<char> block(4096);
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

// Pieces a file is cut into at least, where it is long enough: with few
// threads, pieces of a sixteenth of the file made the window of pieces
// ahead of the replay (below) a fifth of the mesh's arrays.
const std::uint64_t kLeastPieces = 128;

// How many pieces may be claimed ahead of the replay. More keep the
// threads from waiting on the replay, which moves every face record once
// on the calling thread; but every piece read and not yet replayed holds
// arrays of its own beside the mesh's, which are all there at the end: with
// twice the threads ahead, the generated grid (small triangles, whose
// three lists of 12 bytes take 96 bytes of heap) grew by 1.25 x (file +
// mesh) on 15 threads against 1.14 on one. So the window is as many as
// about 6% of the file and the mesh hold, counting a piece's arrays twice
// (the heap keeps them at their largest), between the threads and twice
// the threads (and two more each, so that the replay always has the next
// pieces).
std::size_t piecesAhead(std::uint64_t fileSize, const SObjStatementCounts& total, std::size_t count, unsigned threads) {
    const std::size_t least = static_cast<std::size_t>(threads) + 2;
    const std::size_t most = 2 * static_cast<std::size_t>(threads) + 2;
    const long double arrays =
        static_cast<long double>(total.vertices + total.texCoords + total.normals) * sizeof(SVertex) +
        static_cast<long double>(total.faces) * sizeof(SPolygonFace);
    if (arrays <= 0 || count == 0) return most;
    const long double budget = 0.06L * (static_cast<long double>(fileSize) + bytesForStatements(total));
    const long double perPiece = 2 * arrays / static_cast<long double>(count);
    const long double fits = budget / perPiece;
    if (fits >= static_cast<long double>(most)) return most;
    if (fits <= static_cast<long double>(least)) return least;
    return static_cast<std::size_t>(fits);
}

// No more threads than the memory a load may use holds: a quarter of the
// load memory limit for each one's stack and read buffer, and under an
// address-space limit half the space left, where each thread also counts
// the malloc arena it makes (64 MiB of address space reserved).
unsigned threadsWithinMemory(unsigned threads) {
    const std::uint64_t limit = CObjMeshParser::getLoadMemoryLimit();
    const std::uint64_t perThread = OBJ_LOAD_THREAD_STACK + kPieceBlockSize;
    if (limit != 0) threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, limit / 4 / perThread));
    const std::uint64_t spaceLeft = addressSpaceLeft();
    if (spaceLeft != UINT64_MAX)
        threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, spaceLeft / 2 / (perThread + kArenaReserve)));
    return threads;
}

// The counting pass, all threads at once; own is the calling thread's
// scratch. Throws what counting a piece threw.
void countPieces(const CInputFile& file, std::vector<SPiece>& pieces, unsigned threads, CThreadScratch& own) {
    std::atomic<std::size_t> next{0};
    auto work = [&](CThreadScratch& scratch) {
        const std::size_t index = next.fetch_add(1);
        if (index >= pieces.size()) return false;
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

} // namespace

bool readObjStatementsInParallel(CMesh& mesh, const CInputFile& file, std::uint64_t begin, CObjMaterialContext& context,
                                 unsigned threads, std::uint64_t minimumPiece, SObjIndexListTally& listTally,
                                 bool readLines) {
    const std::uint64_t size = file.size();
    if (threads <= 1 || size <= begin) return false;
    const std::uint64_t byLength = (size - begin) / std::max<std::uint64_t>(minimumPiece, 1);
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max<std::uint64_t>(std::uint64_t(threads) * 16, kLeastPieces), byLength));
    if (wanted <= 1) return false;
    std::vector<SPiece> pieces = cutIntoPieces(file, begin, wanted);
    const std::size_t count = pieces.size();
    if (count <= 1) return false;
    // No more threads than pieces, whatever was asked for, and no more than
    // a quarter of the least pieces the file holds: each thread costs its
    // read buffer, stack and heap whatever it reads, and on a file of a few
    // megabytes those took the peak's growth past 1.1 x (file + mesh) from
    // eight threads on (the 3.1 MB real scan: 1.14 x), for no time saved.
    if (threads > count) threads = static_cast<unsigned>(count);
    threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, std::max<std::uint64_t>(2, byLength / 4)));
    threads = threadsWithinMemory(threads);
    if (threads <= 1) return false;

    CThreadScratch own; // the calling thread's
    countPieces(file, pieces, threads, own);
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
    // replays them in order, reading only a piece it needs that no helper
    // has taken (waitFor).
    CObjPieceQueue queue(count, piecesAhead(size, total, count, threads));
    auto readClaimed = [&](std::size_t index, CThreadScratch& scratch, std::unique_ptr<CMesh> spare) {
        readPiece(file, pieces[index], size, scratch, std::move(spare), readLines);
        pieces[index].maker = CObjPieceHelpers::threadNumber();
        queue.markRead(index);
    };
    auto helperWork = [&](CThreadScratch& scratch) {
        std::size_t index = 0;
        std::unique_ptr<CMesh> spare;
        if (!queue.claim(true, index, spare)) return false;
        readClaimed(index, scratch, std::move(spare));
        return true;
    };
    const CHelpers helpers(threads - 1, helperWork);
    // Wakes the waiting helpers when the replay ends, on every way out.
    struct SAbandon {
        CObjPieceQueue& queue;
        ~SAbandon() { queue.abandon(); }
    } abandon{queue};
    // Piece index read, reading others here meanwhile while the window
    // keeps room for every helper to claim a piece during that reading: a
    // piece read here holds up the replay for the whole reading (a
    // millisecond or more), and with the window full the helpers stand
    // waiting for it. Reading whenever the window had room, on 15 threads,
    // took the generated grid 1.18 x the time, the 27 copies of the real scan
    // 1.10, the sphere 1.05 (whole processes, medians of 11 interleaved
    // rounds); never reading here, two threads took 1.6 x. A piece that no
    // helper has taken (the helpers are late, or none could be had) is read
    // here in any case.
    const std::size_t leave = threads - 1;
    auto waitFor = [&](std::size_t index) {
        while (!queue.isRead(index)) {
            std::size_t other = 0;
            std::unique_ptr<CMesh> spare;
            if (queue.claim(false, other, spare, leave)) {
                readClaimed(other, own, std::move(spare));
                continue;
            }
            if (queue.waitIfClaimed(index)) return;
            if (!queue.claim(false, other, spare)) {
                queue.waitUntilRead(index);
                return;
            }
            readClaimed(other, own, std::move(spare));
        }
    };
    // The first text behind the end of piece index, or none.
    auto textAfter = [&](std::size_t index) {
        for (std::size_t i = index + 1; i < count; ++i)
            if (pieces[i].firstText != CTextCursor::NO_CHAR) return pieces[i].firstText;
        return CTextCursor::NO_CHAR;
    };

    CObjPieceReplay replay(mesh, context, size, listTally);
    bool alone = false; // memory ran out beside: the rest is read here
    const std::uint64_t first = static_cast<std::uint64_t>(CMesh::FIRST_INDEX);
    std::vector<std::unique_ptr<CMesh>> spares;
    std::vector<SFaceRange> makers; // who read which of the mesh's faces
    bool recordMakers = true;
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
                queue.abandon();
                for (std::size_t i = index; i < count && queue.waitIfClaimed(i); ++i) {
                    pieces[i].mesh.reset();
                    std::vector<SMaterialStatement>().swap(pieces[i].statements);
                }
                queue.dropSpares();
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
            queue.supersede(index, last);
            again.reset(new SPiece);
            again->begin = pieces[index].begin;
            again->end = pieces[last].end;
            for (std::size_t i = index; i <= last; ++i) again->counts += pieces[i].counts;
            again->verticesBefore = mesh.m_vertices.size() - first;
            again->texCoordsBefore = mesh.m_texCoords.size() - first;
            again->normalsBefore = mesh.m_normals.size() - first;
            readPiece(file, *again, size, own, nullptr, readLines);
            again->maker = CObjPieceHelpers::threadNumber();
            current = again.get();
        }
        const std::size_t facesBefore = mesh.m_faces.size();
        if (current->mesh) replay.apply(*current);
        if (mesh.m_faces.size() > facesBefore && recordMakers) {
            if (!makers.empty() && makers.back().maker == current->maker && makers.back().end == facesBefore) {
                makers.back().end = mesh.m_faces.size();
            } else {
                try {
                    makers.push_back({facesBefore, mesh.m_faces.size(), current->maker,
                                      mesh.m_faces[facesBefore].vertIndices.data()});
                } catch (const std::bad_alloc&) {
                    recordMakers = false; // only a hint: the mesh is freed by one thread
                    std::vector<SFaceRange>().swap(makers);
                }
            }
        }
        // The piece's face records are moved; its mesh is read into again.
        for (std::size_t i = index; i <= last; ++i) {
            waitFor(i); // a helper may still be reading it
            std::vector<SMaterialStatement>().swap(pieces[i].statements);
            spares.push_back(std::move(pieces[i].mesh));
        }
        if (again) spares.push_back(std::move(again->mesh));
        queue.release(last + 1, spares, threads);
        if (current->error) std::rethrow_exception(current->error);
        if (current->stopped) break;
        index = last + 1;
    }
    if (recordMakers) recordFaceMakers(mesh, std::move(makers));
    return true;
}
