// SPDX-License-Identifier: MIT
#include "ObjPieceFaceRelease.h"

#include "ObjPieceThreadPool.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

// Fewer faces than this are freed by the caller alone.
const std::size_t kMinFaces = std::size_t(1) << 16;

struct SMakers {
    std::mutex mutex;
    std::unordered_map<const CMesh*, std::vector<SFaceRange>> byMesh;
    std::atomic<std::size_t> count{0}; // entries, read without the lock
};

SMakers& makers() {
    // Never destroyed: a mesh may be dropped while the process exits.
    static SMakers* const theMakers = new SMakers;
    return *theMakers;
}

void releaseRange(SPolygonFace* begin, SPolygonFace* end) {
    for (SPolygonFace* face = begin; face != end; ++face) {
        std::vector<int>().swap(face->vertIndices);
        std::vector<int>().swap(face->texIndices);
        std::vector<int>().swap(face->normIndices);
    }
}

} // namespace

void recordFaceMakers(const CMesh& mesh, std::vector<SFaceRange>&& ranges) noexcept {
    SMakers& all = makers();
    try {
        const std::lock_guard<std::mutex> lock(all.mutex);
        all.byMesh[&mesh] = std::move(ranges);
        all.count.store(all.byMesh.size());
    } catch (...) {
        // Not recorded: the mesh is freed by one thread.
    }
}

void releaseFaceLists(const CMesh& mesh, std::vector<SPolygonFace>& faces) noexcept {
    SMakers& all = makers();
    if (all.count.load() == 0) return;
    std::vector<SFaceRange> ranges;
    {
        const std::lock_guard<std::mutex> lock(all.mutex);
        const auto found = all.byMesh.find(&mesh);
        if (found == all.byMesh.end()) return;
        ranges = std::move(found->second);
        all.byMesh.erase(found);
        all.count.store(all.byMesh.size());
    }
    const std::size_t count = faces.size();
    // A pool thread that drops a mesh frees it itself: a job of its own
    // would wait on the threads of the load it may be part of.
    if (count < kMinFaces || CObjPieceHelpers::onPoolThread()) return;

    // The recorded ranges, within the faces there are now, by maker.
    std::vector<SFaceRange> kept;
    try {
        for (const SFaceRange& range : ranges) {
            if (range.begin >= std::min(range.end, count)) continue;
            if (faces[range.begin].vertIndices.data() != range.firstList) return;
            kept.push_back({range.begin, std::min(range.end, count), range.maker, range.firstList});
        }
    } catch (...) {
        return;
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const SFaceRange& a, const SFaceRange& b) { return a.maker < b.maker; });
    std::vector<std::size_t> groups; // kept[groups[g]] up to kept[groups[g + 1]]: one maker's
    try {
        for (std::size_t i = 0; i < kept.size(); ++i)
            if (i == 0 || kept[i].maker != kept[i - 1].maker) groups.push_back(i);
        groups.push_back(kept.size());
    } catch (...) {
        return;
    }
    const std::size_t groupCount = groups.size() - 1;
    if (groupCount < 2) return;
    std::unique_ptr<std::atomic<bool>[]> taken(new (std::nothrow) std::atomic<bool>[groupCount]);
    if (!taken) return;
    for (std::size_t g = 0; g < groupCount; ++g) taken[g].store(false, std::memory_order_relaxed);
    SPolygonFace* const data = faces.data();
    // A maker's faces go to one thread at a time, the maker itself where it
    // takes part: two threads freeing into the same arena at once were each
    // a hundred times slower than one (a free is a compare-and-swap on the
    // head of the arena's list of free blocks of that size).
    auto releaseGroup = [&](std::size_t g) {
        if (taken[g].load(std::memory_order_relaxed) || taken[g].exchange(true)) return;
        for (std::size_t i = groups[g]; i < groups[g + 1]; ++i) releaseRange(data + kept[i].begin, data + kept[i].end);
    };
    auto work = [&] {
        const unsigned self = CObjPieceHelpers::threadNumber();
        for (std::size_t g = 0; g < groupCount; ++g)
            if (kept[groups[g]].maker == self) releaseGroup(g);
        for (std::size_t g = 0; g < groupCount; ++g) releaseGroup(g);
    };
    const std::size_t helperCount = groupCount - 1;
    try {
        const CObjPieceHelpers helpers(static_cast<unsigned>(helperCount), work);
        work();
    } catch (...) {
        // No helper could be had: the caller frees the rest as always.
    }
}
