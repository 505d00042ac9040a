#include "MtlParser.h"

void CMtlParser::parse(std::map<std::string, SMaterial>&, const std::string&) {}
