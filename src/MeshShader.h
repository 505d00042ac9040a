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
// glGet when a draw begins and handed over as uniforms.
//
// Needs GLSL 1.20 (GL 2.1 compatibility); offered() says whether the current
// context has it. Every operation needs the context current that the
// program was made in.
#ifndef TESSALOOM_MESHSHADER_H
#define TESSALOOM_MESHSHADER_H

#include <string>

class CMeshShader {
public:
    // What one group's maps add, set before its triangles are drawn.
    struct SMaps {
        bool diffuse;     // a diffuse texture is bound on the diffuse unit
        bool normal;      // a tangent-space normal map on the normal unit
        bool specular;    // a specular map on the specular unit
        bool emission;    // an emission map on the emission unit
        float bumpStrength;
        // Scale (x, y) and offset (z, w) of each map's texture coordinates.
        float diffuseTransform[4];
        float normalTransform[4];
        float specularTransform[4];
        float emissionTransform[4];
    };

    CMeshShader();
    ~CMeshShader(); // forgets, never deletes: the owner calls destroy()

    CMeshShader(const CMeshShader&) = delete;
    CMeshShader& operator=(const CMeshShader&) = delete;

    // Whether the current context runs GLSL 1.20 programs: GL 2.0 or later
    // with a shading language version of 1.20 or later.
    static bool offered();

    // Compiles and links the program; false with the driver's log in error
    // when it cannot be had, leaving no GL object behind.
    bool create(std::string& error);
    // The same with sources of the caller's (tests make one fail).
    bool create(const char* vertexSource, const char* fragmentSource, std::string& error);

    void destroy();       // deletes the program, in its context
    void forget();        // the context is gone: drop the name
    bool valid() const { return m_program != 0; }
    unsigned int name() const { return m_program; }

    // The generic attribute of the tangents (xyz, and w the handedness of
    // the bitangent), -1 when the linker dropped it.
    int tangentLocation() const { return m_tangentLocation; }

    // Reads the host's switches and hands them to the program, which it
    // leaves current. The diffuse texture is sampled from diffuseUnit (the
    // host's active unit), the other maps from the three units given.
    // Returns the program that was current.
    unsigned int begin(int diffuseUnit, const int mapUnits[3]);
    // With the program current.
    void setMaps(const SMaps& maps);
    // Makes previous current again.
    void end(unsigned int previous);

private:
    unsigned int m_program;
    int m_tangentLocation;
    // Uniform locations.
    int m_lit, m_textured, m_replace, m_twoSided, m_localViewer, m_separateSpecular;
    int m_lightCount, m_lightIndex;
    int m_diffuseMap, m_normalMap, m_specularMap, m_emissionMap;
    int m_useNormal, m_useSpecular, m_useEmission, m_bumpStrength;
    int m_diffuseTransform, m_normalTransform, m_specularTransform, m_emissionTransform;
    bool m_textureOn; // the host's GL_TEXTURE_2D, read in begin
};

#endif
