// ObjMeshParser.h - reads a Wavefront OBJ file into a mesh.
//
// Threads: parse, parseStream and parseMtlLib, like CMtlParser::parse, may be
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

    // The same load over a standard input stream instead of the file: every
    // read is the stream's own formatted extraction (in the classic locale),
    // the statement logic is the same. For comparisons and benchmarks. in
    // must be seekable (its size is its end position); path names the file
    // in the log and gives m_branchPath. Throws CEmptyFileException for an
    // empty stream.
    static void parseStream(CMesh& mesh, std::istream& in, const std::string& path);

    // How many threads a load by parse may use: 1 reads on the calling
    // thread only, 0 one thread per CPU the process may run on, n at most n.
    // With more than one, large files are read in pieces at once, and the
    // mesh and the log come out exactly as with one. Until set, the number
    // in the environment variable TESSALOOM_LOAD_THREADS, or 1.
    static void setLoadThreads(unsigned count);
    static unsigned getLoadThreads();

    // Largest memory, in bytes, that a load's mesh may take as judged from
    // the file's statement counts before anything is read into it: the
    // arrays of positions, texture coordinates and normals and one record a
    // face (each "f" line is one, even without corners). A load that would
    // take more ends then with CLoadMemoryException, leaving the mesh empty.
    // The faces' index lists are not judged (their lengths are not counted),
    // so a load of long faces can take more. 0, the default, sets no limit.
    // Process-wide, for every later load; safe to call from any thread.
    static void setLoadMemoryLimit(std::uint64_t bytes);
    static std::uint64_t getLoadMemoryLimit();

    // The load of parse read in pieces of at least minimumPiece bytes by up
    // to threads threads, whatever the setting: the same mesh and log as
    // parse with one thread. For comparisons: small pieces cut even a small
    // file many times.
    static void parseInPieces(CMesh& mesh, const std::string& path, unsigned threads, std::uint64_t minimumPiece);

    // Reads one material library, named relative to m_branchPath, into
    // m_materialMap. Throws what CMtlParser::parse throws.
    static void parseMtlLib(const std::string& name);

    // Every material of every library read in this process, by name.
    static std::map<std::string, SMaterial> m_materialMap;
    // The directory of the OBJ file of the most recent load.
    static boost::filesystem::path m_branchPath;
};

#endif
