#include "ObjMeshParser.h"

std::map<std::string, SMaterial> CObjMeshParser::m_materialMap;
boost::filesystem::path CObjMeshParser::m_branchPath;

void CObjMeshParser::parse(boost::shared_ptr<CMesh>&, const std::string&) {}

void CObjMeshParser::parseMtlLib(const std::string&) {}
