// SPDX-License-Identifier: MIT
// ObjMeshParser.h - reads a Wavefront OBJ file into a mesh.
//
// Threads: parse and parseMtlLib, like CMtlParser::parse, may be
// called from any threads at once. Each holds one process-wide lock from
// start to end, on the caller's thread, while it uses the material table, the
// OBJ directory, the grammar and the log: loads run one after another, and
// the log lines of one load stand together. The mesh being loaded is the
// caller's and is not locked: no other thread may use it during the load.
// m_materialMap and m_branchPath are read and written under that lock; a
// host that reads or changes them directly must do so while no load runs.
#ifndef TESSALOOM_OBJMESHPARSER_H
#define TESSALOOM_OBJMESHPARSER_H

#include "Export.h"
#include "Material.h"
#include "MaterialExtras.h"
#include "Mesh.h"

#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

class TESSALOOM_API CObjMeshParser {
public:
    // Clears the mesh and fills it from the file at path. Throws
    // CFileNotFoundException (missing or not a regular file) or
    // CEmptyFileException; CFileChangedException when the file is shortened
    // while it is read (what was read before stays); CLoadMemoryException
    // past the load memory limit (the mesh stays empty); malformed text never
    // throws.
    static void parse(boost::shared_ptr<CMesh>& mesh, const std::string& path);

    // How many threads a load by parse may use: 1 reads on the calling
    // thread only, 0 one thread per CPU the process may run on, n at most n.
    // With more than one, large files are read in pieces at once, and the
    // mesh and the log come out exactly as with one. Until set, the number
    // in the environment variable TESSALOOM_LOAD_THREADS, or 1.
    static void setLoadThreads(unsigned count);
    static unsigned getLoadThreads();

    // Whether a load asks for huge pages (2 MiB, transparent huge pages
    // advised with madvise) for the heap its faces' index lists fill, three
    // small blocks a face. On, a load of a million faces takes about 25,000
    // fewer page faults, a fifth of its time on one thread; the cost is
    // memory held in 2 MiB steps, and while the load runs glibc's top pad
    // (M_TOP_PAD) is raised by the lists' room, so that the heap grows at
    // once, which also ends glibc's own adjustment of its threshold for
    // mapped blocks for the process. The mesh is the same either way. Off
    // by default; until set, on when the environment variable
    // TESSALOOM_HUGE_PAGES is "1". Process-wide; safe from any thread.
    static void setHugePageHeap(bool on);
    static bool getHugePageHeap();

    // Largest memory, in bytes, that a load's mesh may take as judged from
    // the file's statement counts before anything is read into it: the
    // arrays of positions, texture coordinates and normals and each face's
    // record with its three index lists at their least, room for three
    // corners (each "f" line is one, even without corners). A load that
    // would take more ends then with CLoadMemoryException, leaving the mesh
    // empty. Corners beyond three are not counted before reading, so a load
    // of long faces can take more, up to twelve bytes for each corner's two
    // or more bytes of text. 0, the default, sets no limit.
    // Process-wide, for every later load; safe to call from any thread.
    static void setLoadMemoryLimit(std::uint64_t bytes);
    static std::uint64_t getLoadMemoryLimit();

    // Reads one material library, named relative to m_branchPath, into
    // m_materialMap. Throws what CMtlParser::parse throws.
    static void parseMtlLib(const std::string& name);

    // Whether loads keep the file's "l" elements in CMesh::m_lines (each
    // with its points and the material it was read in), by every way of
    // loading, in one piece or in many. Off by default: the lines are
    // skipped, as are all statements the reader does not know. Turning it
    // on changes nothing else of the mesh or the log, except that the size
    // lines count the lines' storage. Process-wide; safe from any thread.
    static void setReadLineElements(bool read);
    static bool getReadLineElements();

    // The extras (MaterialExtras.h) of the material of that name in
    // m_materialExtrasMap, SMaterialExtras() when there is none; under the
    // loads' lock, so safe while loads run on other threads. A mesh carries
    // the extras of the materials it uses itself (CMesh::getUsedMaterialExtras).
    static SMaterialExtras getMaterialExtras(const std::string& name);

    // Every material of every library read in this process, by name.
    static std::map<std::string, SMaterial> m_materialMap;
    // Beside it, what those libraries said beyond SMaterial's fields, by the
    // same names; filled by the same readings, under the same lock. A host
    // that empties m_materialMap to read a model afresh empties this too:
    // entries are updated in place, so an earlier model's values of a name
    // would otherwise stay where the new library does not set them.
    static std::map<std::string, SMaterialExtras> m_materialExtrasMap;
    // The directory of the OBJ file of the most recent load.
    static boost::filesystem::path m_branchPath;
};

#endif
