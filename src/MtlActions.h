// SPDX-License-Identifier: MIT
// MtlActions.h - the function objects through which the MTL grammar stores
// what it has matched, the moment it has matched it.
//
// They are small values the grammar copies; every copy acts on the one
// manager. The grammar runs a newmtl action before any other, so there is
// always a current material when the others run.
#ifndef TESSALOOM_MTLACTIONS_H
#define TESSALOOM_MTLACTIONS_H

#include "Material.h"
#include "MtlExtrasReader.h"
#include "MtlMapManager.h"

#include <cassert>
#include <string>
#include <string_view>

// newmtl: selects (creating if need be) the material of that name.
class CSetMtlFun {
public:
    explicit CSetMtlFun(CMtlMapManager& manager) : m_manager(manager) {}

    template <typename IteratorT>
    void operator()(IteratorT first, IteratorT last) const {
        const std::string name(first, last);
        m_manager.selectMaterial(name);
        m_manager.getMaterial().name = name;
    }

private:
    CMtlMapManager& m_manager;
};

// Ka, Kd, Ks: one colour component. Property 0 ambient, 1 diffuse,
// 2 specular; component 0 red, 1 green, 2 blue.
class CComponentFun {
public:
    CComponentFun(CMtlMapManager& manager, int property, int component)
        : m_manager(manager), m_property(property), m_component(component) {}

    void operator()(float value) const {
        if (m_component < 0 || m_component > 2) {
            assert(false);
            return;
        }
        SMaterial& material = m_manager.getMaterial();
        switch (m_property) {
        case 0: material.ambient[m_component] = value; break;
        case 1: material.diffuse[m_component] = value; break;
        case 2: material.specular[m_component] = value; break;
        default: assert(false); break;
        }
    }

private:
    CMtlMapManager& m_manager;
    int m_property;
    int m_component;
};

// Ns: the shininess, property 3.
class CFloatFun {
public:
    CFloatFun(CMtlMapManager& manager, int property) : m_manager(manager), m_property(property) {}

    void operator()(float value) const {
        switch (m_property) {
        case 3: m_manager.getMaterial().shininess = value; break;
        default: assert(false); break;
        }
    }

private:
    CMtlMapManager& m_manager;
    int m_property;
};

// map_Kd: the texture file, resolved against the library's directory.
class CStringFun {
public:
    explicit CStringFun(CMtlMapManager& manager) : m_manager(manager) {}

    template <typename IteratorT>
    void operator()(IteratorT first, IteratorT last) const {
        m_manager.getMaterial().textureFile = m_manager.getTexturePath(std::string(first, last));
        // The extras' diffuse map: the same file, with the options read
        // before it; the next map_Kd starts from the defaults again.
        if (SMaterialExtras* extras = m_manager.getExtras()) {
            // No name is no map, though the specified file is the directory then.
            extras->diffuseMap.file = first == last ? std::string() : m_manager.getMaterial().textureFile;
            extras->diffuseMap.options = m_manager.pendingDiffuseOptions();
            extras->diffuseMap.libraryDirectory = m_manager.getBasePath().string();
        }
        m_manager.pendingDiffuseOptions() = STextureOptions();
    }

private:
    CMtlMapManager& m_manager;
};

// The options of a map_Kd, as the grammar matched them (every one whole):
// held until the statement's name is read. The grammar's iterators are
// pointers into the text in memory (MtlParser.cpp).
class CTextureOptionsFun {
public:
    explicit CTextureOptionsFun(CMtlMapManager& manager) : m_manager(manager) {}

    // Read over the rest of the line: a word option ("-type sphere") counts
    // only with a word after it, as it did for the grammar.
    void operator()(const char* first, const char* last) const {
        STextureOptions options;
        if (first != last) {
            const char* end = m_manager.getTextEnd();
            if (end == NULL || end < last) end = last;
            const char* lineEnd = last;
            while (lineEnd != end && *lineEnd != '\n' && *lineEnd != '\r') ++lineEnd;
            CMtlExtrasReader::readTextureOptions(std::string_view(first, lineEnd - first), options);
        }
        m_manager.pendingDiffuseOptions() = options;
    }

private:
    CMtlMapManager& m_manager;
};

// A statement the grammar skips, keyword to line end: kept in the current
// material's extras when it is one of theirs (MtlExtrasReader.h).
class CKeepStatementFun {
public:
    explicit CKeepStatementFun(CMtlMapManager& manager) : m_manager(manager) {}

    template <typename IteratorT>
    void operator()(IteratorT first, IteratorT last) const {
        SMaterialExtras* extras = m_manager.getExtras();
        if (extras == NULL || first == last) return;
        CMtlExtrasReader::keepStatement(std::string_view(&*first, last - first), *extras, m_manager);
    }

private:
    CMtlMapManager& m_manager;
};

class CMtlActions {
public:
    explicit CMtlActions(CMtlMapManager& manager)
        : m_manager(manager),
          m_setMaterial(manager), m_setComponent{CComponentFun(manager, 0, 0), CComponentFun(manager, 0, 1),
                                                 CComponentFun(manager, 0, 2), CComponentFun(manager, 1, 0),
                                                 CComponentFun(manager, 1, 1), CComponentFun(manager, 1, 2),
                                                 CComponentFun(manager, 2, 0), CComponentFun(manager, 2, 1),
                                                 CComponentFun(manager, 2, 2)},
          m_setShininess(manager, 3), m_setTexture(manager), m_setTextureOptions(manager), m_keepStatement(manager) {}

    CMtlMapManager& m_manager;
    CSetMtlFun m_setMaterial;
    CComponentFun m_setComponent[9]; // (property, component) row by row
    CFloatFun m_setShininess;
    CStringFun m_setTexture;
    CTextureOptionsFun m_setTextureOptions;
    CKeepStatementFun m_keepStatement;
};

#endif
