// SPDX-License-Identifier: MIT
// MeshShader.h - the GLSL program of CMeshRenderer: per-pixel Blinn-Phong
// lighting of the host's fixed-function lights and material, with normal,
// specular and emission maps.
//
// The program reads everything the fixed-function pipeline would from GL
// state (gl_LightSource, gl_FrontMaterial, gl_LightModel, the modelview,
// projection and texture matrices, the current colour), so a host that sets
// its lights and matrices for fixed-function drawing gets the same picture,
// lit per pixel. What GL state has no built-in variable for (which lights,
// lighting and texturing are switched on, the texture environment, the
// two-sided and separate-specular light model) is read with glIsEnabled and
// glGet when a draw begins: the lights and the light model are written into
// the program (one program for each set-up met, kept), the switches handed
// over as uniforms.
//
// Needs GLSL 1.20 (GL 2.1 compatibility); offered() says whether the current
// context has it. Every operation needs the context current that the
// program was made in.
#ifndef TESSALOOM_MESHSHADER_H
#define TESSALOOM_MESHSHADER_H

#include <map>
#include <string>
#include <vector>

class CMeshShader {
public:
    // What one group's maps add, set before its triangles are drawn.
    struct SMaps {
        bool diffuse;  // a diffuse texture is bound on the diffuse unit
        bool normal;   // a tangent-space normal map on the normal unit
        bool specular; // a specular map on the specular unit
        bool emission; // an emission map on the emission unit
        float bumpStrength;
        float colour[4]; // the current colour, shown with lighting off
        // Scale (x, y) and offset (z, w) of each map's texture coordinates.
        float diffuseTransform[4];
        float normalTransform[4];
        float specularTransform[4];
        float emissionTransform[4];
    };

    // The host's lights and light model, which the program is written for.
    struct SLightSetup {
        struct SLight {
            int index;       // GL_LIGHT0 + index
            bool positional; // w of its position not 0
            bool spot;       // a cutoff other than 180
        };
        std::vector<SLight> lights; // those switched on
        bool twoSided = false;
        bool localViewer = false;
        bool separateSpecular = false;
        std::string key() const;
        bool operator<(const SLightSetup& other) const;
    };

    // What a program draws beyond the lights: written into it as well, so
    // that it does nothing it does not need.
    struct SFeatures {
        bool lit = false;      // GL_LIGHTING
        bool replace = false;  // GL_REPLACE texture environment
        bool textured = false; // a diffuse texture, texturing on
        bool normal = false;   // the maps, texturing on
        bool specular = false;
        bool emission = false;
        std::string key() const;
    };

    // The generic attribute of the tangents (xyz, and w the handedness of
    // the bitangent) in every program.
    static const unsigned int kTangentLocation = 1;

    CMeshShader();
    ~CMeshShader(); // forgets, never deletes: the owner calls destroy()

    CMeshShader(const CMeshShader&) = delete;
    CMeshShader& operator=(const CMeshShader&) = delete;

    // Whether the current context runs GLSL 1.20 programs: GL 2.0 or later
    // with a shading language version of 1.20 or later.
    static bool offered();

    // Compiles and links a program for lights of every kind, as the proof
    // that the driver runs it; false with the driver's log in error when it
    // cannot be had, leaving no GL object behind.
    bool create(std::string& error);
    // The same with sources of the caller's (tests make one fail).
    bool create(const char* vertexSource, const char* fragmentSource, std::string& error);

    void destroy(); // deletes the programs, in their context
    void forget();  // the context is gone: drop the names
    bool valid() const { return m_ready; }

    // Reads the host's lights, light model and switches for the groups of a
    // draw. The diffuse texture is sampled from diffuseUnit (the host's
    // active unit), the other maps from the three units given. previous is
    // the program that was current.
    bool begin(int diffuseUnit, const int mapUnits[3], unsigned int& previous);
    // Makes current (once made) the program for a group of these maps under
    // the state begin read, with the group's values. False when no program
    // could be made: the caller draws the group without it.
    bool use(const SMaps& maps);
    // Makes previous current again.
    void leave(unsigned int previous);

private:
    struct SProgram {
        unsigned int name = 0;
        // Uniform locations.
        int currentColour = -1;
        int diffuseMap = -1, normalMap = -1, specularMap = -1, emissionMap = -1;
        int bumpStrength = -1;
        int diffuseTransform = -1, normalTransform = -1, specularTransform = -1, emissionTransform = -1;
    };

    static bool link(const char* vertexSource, const char* fragmentSource, SProgram& made, std::string& error);

    std::map<std::string, SProgram> m_programs; // by the set-up's and features' keys; name 0: could not be made
    const SProgram* m_current = nullptr;        // the program use made current
    bool m_ready = false;
    // What begin read.
    SLightSetup m_setup;
    bool m_textureOn = false;
    bool m_lit = false;
    bool m_replace = false;
    int m_diffuseUnit = 0;
    int m_mapUnits[3] = {0, 0, 0};
};

#endif
