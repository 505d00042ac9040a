// SPDX-License-Identifier: MIT
// Shader objects are GL 2.0; the prototypes are declared only on request.
#define GL_GLEXT_PROTOTYPES 1

#include "MeshShader.h"

#include "GlFunctions.h"

#include <cstdlib>
#include <map>
#include <cstring>
#include <vector>

namespace {

// Positions and normals go to the fragments in eye space, as the
// fixed-function pipeline lights them; ftransform keeps the depth of every
// fragment equal to what fixed-function drawing gives, so a host's own
// passes over the same faces meet them exactly. The current colour is the
// same for all of a group's vertices (no colour array is drawn) and goes as
// a uniform: every output less is work less for each of a million small
// triangles on a software driver.
const char kVertexSource[] = R"GLSL(#version 120
attribute vec4 tessaloomTangent;
varying vec3 eyePosition;
varying vec3 eyeNormal;
varying vec4 eyeTangent;
varying vec2 texCoord;
void main() {
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    eyePosition = eye.xyz / eye.w;
    eyeNormal = gl_NormalMatrix * gl_Normal;
    eyeTangent = vec4(gl_NormalMatrix * tessaloomTangent.xyz, tessaloomTangent.w);
    texCoord = (gl_TextureMatrix[0] * gl_MultiTexCoord0).xy;
    gl_ClipVertex = eye;
    gl_Position = ftransform();
}
)GLSL";

// GL's lighting equation (OpenGL 2.1, 2.14.1) evaluated per fragment, with
// the normal taken from the normal map and the specular colour scaled by
// the specular map; emission is added after the diffuse texture, which it
// is not made of. A zero tangent (no normal map, or texture coordinates
// without area) leaves the interpolated normal as it is.
//
// The lights the host has switched on, and the light model, are written
// into the source (see lightCode): a loop over the lights with indices from
// a uniform, and branches on each light's kind, cost a software driver a
// third more time a frame of small triangles than the straight code.
const char kFragmentHead[] = R"GLSL(#version 120
uniform vec4 currentColour;
uniform sampler2D diffuseMap;
uniform sampler2D normalMap;
uniform sampler2D specularMap;
uniform sampler2D emissionMap;
uniform float bumpStrength;
uniform vec4 diffuseTransform;
uniform vec4 normalTransform;
uniform vec4 specularTransform;
uniform vec4 emissionTransform;
varying vec3 eyePosition;
varying vec3 eyeNormal;
varying vec4 eyeTangent;
varying vec2 texCoord;

vec2 mapped(vec4 transform) { return texCoord * transform.xy + transform.zw; }

void main() {
#if TEXTURED
    vec4 base = texture2D(diffuseMap, mapped(diffuseTransform));
#endif
#if !LIT
    vec4 colour = currentColour;
#if TEXTURED && REPLACE
    colour = base;
#elif TEXTURED
    colour *= base;
#endif
    gl_FragColor = colour;
#else
    vec3 normal = eyeNormal;
    float length2 = dot(normal, normal);
    normal = length2 > 0.0 ? normal * inversesqrt(length2) : vec3(0.0, 0.0, 1.0);
#if NORMAL_MAP
    if (dot(eyeTangent.xyz, eyeTangent.xyz) > 1e-12) {
        vec3 tangent = eyeTangent.xyz - normal * dot(normal, eyeTangent.xyz);
        if (dot(tangent, tangent) > 1e-12) {
            tangent = normalize(tangent);
            vec3 bitangent = cross(normal, tangent) * (eyeTangent.w < 0.0 ? -1.0 : 1.0);
            vec3 m = texture2D(normalMap, mapped(normalTransform)).xyz * 2.0 - 1.0;
            vec3 bent = (tangent * m.x + bitangent * m.y) * bumpStrength + normal * max(m.z, 0.0);
            if (dot(bent, bent) > 1e-12) normal = normalize(bent);
        }
    }
#endif
#if TWO_SIDED
    bool back = !gl_FrontFacing;
    if (back) normal = -normal;
    vec4 ambientM = back ? gl_BackMaterial.ambient : gl_FrontMaterial.ambient;
    vec4 diffuseM = back ? gl_BackMaterial.diffuse : gl_FrontMaterial.diffuse;
    vec4 specularM = back ? gl_BackMaterial.specular : gl_FrontMaterial.specular;
    vec4 emissionM = back ? gl_BackMaterial.emission : gl_FrontMaterial.emission;
    float shininess = back ? gl_BackMaterial.shininess : gl_FrontMaterial.shininess;
#else
    vec4 ambientM = gl_FrontMaterial.ambient;
    vec4 diffuseM = gl_FrontMaterial.diffuse;
    vec4 specularM = gl_FrontMaterial.specular;
    vec4 emissionM = gl_FrontMaterial.emission;
    float shininess = gl_FrontMaterial.shininess;
#endif
#if LOCAL_VIEWER
    vec3 view = normalize(-eyePosition);
#else
    vec3 view = vec3(0.0, 0.0, 1.0);
#endif
    vec3 ambient = gl_LightModel.ambient.rgb * ambientM.rgb;
    vec3 diffuse = vec3(0.0);
    vec3 specular = vec3(0.0);
    vec3 toLight;
    float attenuation;
    float lambert;
)GLSL";

const char kFragmentTail[] = R"GLSL(
    vec3 specularColour = specularM.rgb;
#if SPECULAR_MAP
    specularColour *= texture2D(specularMap, mapped(specularTransform)).rgb;
#endif
    vec3 emission = emissionM.rgb;
#if EMISSION_MAP
    emission *= texture2D(emissionMap, mapped(emissionTransform)).rgb;
#endif

    vec4 colour = vec4(ambient + diffuse * diffuseM.rgb, diffuseM.a);
    vec3 highlights = specular * specularColour;
#if !SEPARATE_SPECULAR
    colour.rgb += highlights;
    highlights = vec3(0.0);
#endif
    colour = clamp(colour, 0.0, 1.0);
#if TEXTURED && REPLACE
    colour = base;
#elif TEXTURED
    colour *= base;
#endif
    colour.rgb += highlights + emission;
    gl_FragColor = clamp(colour, 0.0, 1.0);
#endif
}
)GLSL";

// What one light adds, for the light of that index: directional (w 0),
// positional, or a spotlight, as the host set it up.
std::string lightCode(int index, bool positional, bool spot) {
    const std::string light = "gl_LightSource[" + std::to_string(index) + "]";
    std::string code = "    // light " + std::to_string(index) + "\n";
    if (positional) {
        code += "    {\n"
                "        vec3 d = " +
                light + ".position.xyz / " + light +
                ".position.w - eyePosition;\n"
                "        float distance = length(d);\n"
                "        toLight = distance > 0.0 ? d / distance : normal;\n"
                "        attenuation = 1.0 / max(" +
                light + ".constantAttenuation + " + light + ".linearAttenuation * distance + " + light +
                ".quadraticAttenuation * distance * distance, 1e-30);\n";
        if (spot)
            code += "        float spot = dot(-toLight, normalize(" + light +
                    ".spotDirection));\n"
                    "        attenuation *= spot >= " +
                    light + ".spotCosCutoff ? pow(max(spot, 0.0), " + light + ".spotExponent) : 0.0;\n";
        code += "    }\n";
    } else {
        code += "    toLight = normalize(" + light +
                ".position.xyz);\n"
                "    attenuation = 1.0;\n";
    }
    code += "    ambient += attenuation * " + light +
            ".ambient.rgb * ambientM.rgb;\n"
            "    lambert = dot(normal, toLight);\n"
            "    diffuse += attenuation * max(lambert, 0.0) * " +
            light +
            ".diffuse.rgb;\n"
            "    specular += (lambert > 0.0 ? attenuation * (shininess > 0.0 ? pow(max(dot(normal, normalize(toLight + "
            "view)), 0.0), shininess) : 1.0) : 0.0) * " +
            light + ".specular.rgb;\n";
    return code;
}

// The shading language version as major * 100 + minor, 0 when unknown.
int shadingLanguageVersion() {
    const char* text = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    if (text == nullptr) return 0;
    char* end = nullptr;
    const long major = std::strtol(text, &end, 10);
    if (end == text || *end != '.') return 0;
    const long minor = std::strtol(end + 1, nullptr, 10);
    if (major < 0 || major > 99 || minor < 0) return 0;
    return static_cast<int>(major * 100 + (minor < 10 ? minor * 10 : minor % 100));
}

int glMajorVersion() {
    const char* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return text == nullptr ? 0 : std::atoi(text);
}

std::string infoLog(GLuint object, bool program) {
    GLint length = 0;
    if (program)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1) return std::string();
    std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
    if (program)
        glGetProgramInfoLog(object, length, nullptr, text.data());
    else
        glGetShaderInfoLog(object, length, nullptr, text.data());
    std::string log(text.data());
    while (!log.empty() && (log.back() == '\n' || log.back() == ' ')) log.pop_back();
    return log;
}

// One stage compiled, 0 with the log in error.
GLuint compile(GLenum kind, const char* source, std::string& error) {
    const GLuint shader = glCreateShader(kind);
    if (shader == 0) {
        error = "no shader object could be made";
        return 0;
    }
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        const std::string log = infoLog(shader, false);
        error = std::string(kind == GL_VERTEX_SHADER ? "the vertex shader" : "the fragment shader") +
                " does not compile" + (log.empty() ? std::string() : ": " + log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The source of the fragment stage for a light set-up.
std::string fragmentSource(const CMeshShader::SLightSetup& setup, const CMeshShader::SFeatures& features) {
    auto define = [](const char* name, bool on) { return std::string("#define ") + name + (on ? " 1\n" : " 0\n"); };
    const std::string defines = define("TWO_SIDED", setup.twoSided) + define("LOCAL_VIEWER", setup.localViewer) +
                                define("SEPARATE_SPECULAR", setup.separateSpecular) + define("LIT", features.lit) +
                                define("REPLACE", features.replace) + define("TEXTURED", features.textured) +
                                define("NORMAL_MAP", features.normal) + define("SPECULAR_MAP", features.specular) +
                                define("EMISSION_MAP", features.emission);
    std::string head = kFragmentHead;
    // The defines go after the version line, which must come first.
    const std::size_t line = head.find('\n') + 1;
    head.insert(line, defines);
    std::string lights;
    for (const CMeshShader::SLightSetup::SLight& light : setup.lights)
        lights += lightCode(light.index, light.positional, light.spot);
    return head + lights + kFragmentTail;
}

} // namespace

bool CMeshShader::SLightSetup::operator<(const SLightSetup& other) const { return key() < other.key(); }

std::string CMeshShader::SFeatures::key() const {
    std::string text = "/";
    for (bool on : {lit, replace, textured, normal, specular, emission}) text += on ? '1' : '0';
    return text;
}

std::string CMeshShader::SLightSetup::key() const {
    std::string text;
    text += twoSided ? 't' : '-';
    text += localViewer ? 'l' : '-';
    text += separateSpecular ? 's' : '-';
    for (const SLight& light : lights) {
        text += std::to_string(light.index);
        text += light.positional ? (light.spot ? 's' : 'p') : 'd';
    }
    return text;
}

CMeshShader::CMeshShader() = default;

CMeshShader::~CMeshShader() = default;

bool CMeshShader::offered() { return glMajorVersion() >= 2 && shadingLanguageVersion() >= 120; }

bool CMeshShader::create(std::string& error) {
    // One light of each kind, so that a driver that cannot run the program
    // says so now and not in the middle of a frame.
    SLightSetup setup;
    setup.twoSided = true;
    setup.localViewer = true;
    setup.separateSpecular = true;
    setup.lights = {{0, false, false}, {1, true, false}, {2, true, true}};
    SFeatures features;
    features.lit = features.textured = features.normal = features.specular = features.emission = true;
    return create(kVertexSource, fragmentSource(setup, features).c_str(), error);
}

bool CMeshShader::create(const char* vertexSource, const char* fragmentSource, std::string& error) {
    destroy();
    SProgram program;
    if (!link(vertexSource, fragmentSource, program, error)) return false;
    glDeleteProgram(program.name);
    m_ready = true;
    return true;
}

bool CMeshShader::link(const char* vertexSource, const char* fragmentSource, SProgram& made, std::string& error) {
    if (!offered()) {
        error = "the context offers no GLSL 1.20";
        return false;
    }
    // Errors the host left pending would be taken for ours.
    while (glGetError() != GL_NO_ERROR) {
    }
    const GLuint vertex = compile(GL_VERTEX_SHADER, vertexSource, error);
    if (vertex == 0) return false;
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentSource, error);
    if (fragment == 0) {
        glDeleteShader(vertex);
        return false;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // The same attribute in every variant, so that the renderer's tangent
    // array stays where it is; 1 aliases no built-in attribute on any driver.
    glBindAttribLocation(program, kTangentLocation, "tessaloomTangent");
    glLinkProgram(program);
    // The program keeps what it needs; the stages go with it.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        const std::string log = infoLog(program, true);
        error = "the program does not link" + (log.empty() ? std::string() : ": " + log);
        glDeleteProgram(program);
        return false;
    }
    if (glGetError() != GL_NO_ERROR) {
        error = "the driver refused the program";
        glDeleteProgram(program);
        return false;
    }
    made.name = program;
    auto at = [program](const char* name) { return glGetUniformLocation(program, name); };
    made.currentColour = at("currentColour");
    made.diffuseMap = at("diffuseMap");
    made.normalMap = at("normalMap");
    made.specularMap = at("specularMap");
    made.emissionMap = at("emissionMap");
    made.bumpStrength = at("bumpStrength");
    made.diffuseTransform = at("diffuseTransform");
    made.normalTransform = at("normalTransform");
    made.specularTransform = at("specularTransform");
    made.emissionTransform = at("emissionTransform");
    return true;
}

void CMeshShader::destroy() {
    for (const auto& entry : m_programs)
        if (entry.second.name != 0) glDeleteProgram(entry.second.name);
    forget();
}

void CMeshShader::forget() {
    m_programs.clear();
    m_current = nullptr;
    m_ready = false;
}

bool CMeshShader::begin(int diffuseUnit, const int mapUnits[3], unsigned int& previous) {
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    previous = static_cast<unsigned int>(current);

    SLightSetup setup;
    GLint maxLights = 8;
    glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
    for (GLint i = 0; i < maxLights && i < 8; ++i) {
        const GLenum light = static_cast<GLenum>(GL_LIGHT0 + i);
        if (!glIsEnabled(light)) continue;
        GLfloat position[4] = {0.0f, 0.0f, 1.0f, 0.0f};
        GLfloat cutoff = 180.0f;
        glGetLightfv(light, GL_POSITION, position);
        glGetLightfv(light, GL_SPOT_CUTOFF, &cutoff);
        const bool positional = position[3] != 0.0f;
        setup.lights.push_back({static_cast<int>(i), positional, positional && cutoff != 180.0f});
    }
    GLint twoSided = GL_FALSE;
    GLint localViewer = GL_FALSE;
    GLint colourControl = GL_SINGLE_COLOR;
    GLint environment = GL_MODULATE;
    glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &twoSided);
    glGetIntegerv(GL_LIGHT_MODEL_LOCAL_VIEWER, &localViewer);
    glGetIntegerv(GL_LIGHT_MODEL_COLOR_CONTROL, &colourControl);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &environment);
    setup.twoSided = twoSided != GL_FALSE;
    setup.localViewer = localViewer != GL_FALSE;
    setup.separateSpecular = colourControl == GL_SEPARATE_SPECULAR_COLOR;
    m_textureOn = glIsEnabled(GL_TEXTURE_2D) == GL_TRUE;

    m_setup = setup;
    m_lit = glIsEnabled(GL_LIGHTING) == GL_TRUE;
    m_replace = environment == GL_REPLACE;
    m_diffuseUnit = diffuseUnit;
    for (int k = 0; k < 3; ++k) m_mapUnits[k] = mapUnits[k];
    m_current = nullptr;
    return true;
}

bool CMeshShader::use(const SMaps& maps) {
    // The host's switch decides for every map, as it does for the fixed
    // pipeline's one texture.
    SFeatures features;
    features.lit = m_lit;
    features.replace = m_replace;
    features.textured = m_textureOn && maps.diffuse;
    features.normal = m_textureOn && maps.normal;
    features.specular = m_textureOn && maps.specular;
    features.emission = m_textureOn && maps.emission;
    // A program for each set-up and kind of group drawn, made when first
    // met (tens of milliseconds) and kept: a host changes its lights seldom.
    const std::string key = m_setup.key() + features.key();
    auto found = m_programs.find(key);
    if (found == m_programs.end()) {
        SProgram program;
        std::string error;
        if (!link(kVertexSource, fragmentSource(m_setup, features).c_str(), program, error)) program.name = 0;
        found = m_programs.emplace(key, program).first;
    }
    if (found->second.name == 0) return false;
    const SProgram& program = found->second;
    if (m_current != &program) {
        glUseProgram(program.name);
        glUniform1i(program.diffuseMap, m_diffuseUnit);
        glUniform1i(program.normalMap, m_mapUnits[0]);
        glUniform1i(program.specularMap, m_mapUnits[1]);
        glUniform1i(program.emissionMap, m_mapUnits[2]);
        m_current = &program;
    }
    glUniform1f(program.bumpStrength, maps.bumpStrength);
    glUniform4fv(program.currentColour, 1, maps.colour);
    glUniform4fv(program.diffuseTransform, 1, maps.diffuseTransform);
    glUniform4fv(program.normalTransform, 1, maps.normalTransform);
    glUniform4fv(program.specularTransform, 1, maps.specularTransform);
    glUniform4fv(program.emissionTransform, 1, maps.emissionTransform);
    return true;
}

void CMeshShader::leave(unsigned int previous) {
    glUseProgram(previous);
    m_current = nullptr;
}
