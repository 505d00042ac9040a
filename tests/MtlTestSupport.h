// SPDX-License-Identifier: MIT
// MtlTestSupport.h - reading a material library and describing the table it
// left, compactly enough to write expected tables in test case tables.
#ifndef TESSALOOM_TEST_MTLTESTSUPPORT_H
#define TESSALOOM_TEST_MTLTESTSUPPORT_H

#include "Exception.h"
#include "Material.h"
#include "MtlParser.h"

#include <cstdio>
#include <map>
#include <string>

enum EMtlOutcome { Accepted, ParseError, FileNotFound, OtherException };

inline const char* outcomeName(EMtlOutcome outcome) {
    switch (outcome) {
    case Accepted: return "accepted";
    case ParseError: return "parse error";
    case FileNotFound: return "file not found";
    default: return "other exception";
    }
}

inline EMtlOutcome parseMtl(std::map<std::string, SMaterial>& table, const std::string& path) {
    try {
        CMtlParser::parse(table, path);
        return Accepted;
    } catch (const CParseErrorException&) {
        return ParseError;
    } catch (const CFileNotFoundException&) {
        return FileNotFound;
    } catch (...) {
        return OtherException;
    }
}

inline std::string formatFloat(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// One entry as key{fields}, listing only what differs from a default
// SMaterial (and the name when it differs from the key), e.g.
// red{Kd=1,0,0 map=<dir>/wood.png}. Alpha components, illum and dissolve are
// listed too when changed, so a test sees a write to them. Occurrences of dir
// in the texture path are shown as <dir>.
inline std::string describeMaterial(const std::string& key, const SMaterial& m, const std::string& dir) {
    const SMaterial d;
    std::string fields;
    auto add = [&fields](const std::string& field) {
        if (!fields.empty()) fields += ' ';
        fields += field;
    };
    auto colour = [&](const char* label, const float* value, const float* byDefault) {
        if (value[0] != byDefault[0] || value[1] != byDefault[1] || value[2] != byDefault[2])
            add(std::string(label) + "=" + formatFloat(value[0]) + "," + formatFloat(value[1]) + "," +
                formatFloat(value[2]));
        if (value[3] != byDefault[3]) add(std::string(label) + ".alpha=" + formatFloat(value[3]));
    };
    if (m.name != key) add("name=" + m.name);
    colour("Ka", m.ambient, d.ambient);
    colour("Kd", m.diffuse, d.diffuse);
    colour("Ks", m.specular, d.specular);
    if (m.shininess != d.shininess) add("Ns=" + formatFloat(m.shininess));
    if (m.illum != d.illum) add("illum=" + std::to_string(m.illum));
    if (m.dissolve != d.dissolve) add("dissolve=" + formatFloat(m.dissolve));
    if (!m.textureFile.empty()) {
        std::string texture = m.textureFile;
        if (!dir.empty() && texture.compare(0, dir.size(), dir) == 0) texture = "<dir>" + texture.substr(dir.size());
        add("map=" + texture);
    }
    return key + "{" + fields + "}";
}

inline std::string describeTable(const std::map<std::string, SMaterial>& table, const std::string& dir = "") {
    std::string text;
    for (const auto& entry : table) {
        if (!text.empty()) text += ' ';
        text += describeMaterial(entry.first, entry.second, dir);
    }
    return text;
}

#endif
