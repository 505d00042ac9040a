// Shader objects are GL 2.0; the prototypes are declared only on request.
#define GL_GLEXT_PROTOTYPES 1

#include "MeshShader.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Positions and normals go to the fragments in eye space, as the
// fixed-function pipeline lights them; ftransform keeps the depth of every
// fragment equal to what fixed-function drawing gives, so a host's own
// passes over the same faces meet them exactly.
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
    gl_FrontColor = gl_Color;
    gl_BackColor = gl_Color;
    gl_ClipVertex = eye;
    gl_Position = ftransform();
}
)GLSL";

// GL's lighting equation (OpenGL 2.1, 2.14.1) evaluated per fragment, with
// the normal taken from the normal map and the specular colour scaled by
// the specular map; emission is added after the diffuse texture, which it
// is not made of. A zero tangent (no normal map, or texture coordinates
// without area) leaves the interpolated normal as it is.
const char kFragmentSource[] = R"GLSL(#version 120
uniform bool lit;
uniform bool textured;
uniform bool replaceTexture;
uniform bool twoSided;
uniform bool localViewer;
uniform bool separateSpecular;
uniform int lightCount;
uniform int lightIndex[8];
uniform sampler2D diffuseMap;
uniform sampler2D normalMap;
uniform sampler2D specularMap;
uniform sampler2D emissionMap;
uniform bool useNormalMap;
uniform bool useSpecularMap;
uniform bool useEmissionMap;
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
    vec4 base = textured ? texture2D(diffuseMap, mapped(diffuseTransform)) : vec4(1.0);
    if (!lit) {
        vec4 colour = gl_Color;
        if (textured) colour = replaceTexture ? base : colour * base;
        gl_FragColor = colour;
        return;
    }
    vec3 normal = eyeNormal;
    float length2 = dot(normal, normal);
    normal = length2 > 0.0 ? normal * inversesqrt(length2) : vec3(0.0, 0.0, 1.0);
    if (useNormalMap && dot(eyeTangent.xyz, eyeTangent.xyz) > 1e-12) {
        vec3 tangent = eyeTangent.xyz - normal * dot(normal, eyeTangent.xyz);
        if (dot(tangent, tangent) > 1e-12) {
            tangent = normalize(tangent);
            vec3 bitangent = cross(normal, tangent) * (eyeTangent.w < 0.0 ? -1.0 : 1.0);
            vec3 m = texture2D(normalMap, mapped(normalTransform)).xyz * 2.0 - 1.0;
            vec3 bent = (tangent * m.x + bitangent * m.y) * bumpStrength + normal * max(m.z, 0.0);
            if (dot(bent, bent) > 1e-12) normal = normalize(bent);
        }
    }
    bool back = twoSided && !gl_FrontFacing;
    if (back) normal = -normal;
    vec4 ambientM = back ? gl_BackMaterial.ambient : gl_FrontMaterial.ambient;
    vec4 diffuseM = back ? gl_BackMaterial.diffuse : gl_FrontMaterial.diffuse;
    vec4 specularM = back ? gl_BackMaterial.specular : gl_FrontMaterial.specular;
    vec4 emissionM = back ? gl_BackMaterial.emission : gl_FrontMaterial.emission;
    float shininess = back ? gl_BackMaterial.shininess : gl_FrontMaterial.shininess;
    vec3 view = localViewer ? normalize(-eyePosition) : vec3(0.0, 0.0, 1.0);

    vec3 ambient = gl_LightModel.ambient.rgb * ambientM.rgb;
    vec3 diffuse = vec3(0.0);
    vec3 specular = vec3(0.0);
    for (int k = 0; k < lightCount; ++k) {
        int i = lightIndex[k];
        vec4 position = gl_LightSource[i].position;
        vec3 toLight;
        float attenuation = 1.0;
        if (position.w != 0.0) {
            vec3 d = position.xyz / position.w - eyePosition;
            float distance = length(d);
            toLight = distance > 0.0 ? d / distance : normal;
            attenuation = 1.0 / max(gl_LightSource[i].constantAttenuation +
                                    gl_LightSource[i].linearAttenuation * distance +
                                    gl_LightSource[i].quadraticAttenuation * distance * distance, 1e-30);
            if (gl_LightSource[i].spotCutoff <= 90.0) {
                float spot = dot(-toLight, normalize(gl_LightSource[i].spotDirection));
                attenuation *= spot >= gl_LightSource[i].spotCosCutoff
                                   ? pow(max(spot, 0.0), gl_LightSource[i].spotExponent) : 0.0;
            }
        } else {
            toLight = normalize(position.xyz);
        }
        ambient += attenuation * gl_LightSource[i].ambient.rgb * ambientM.rgb;
        float lambert = dot(normal, toLight);
        if (lambert > 0.0) {
            diffuse += attenuation * lambert * gl_LightSource[i].diffuse.rgb;
            float facing = max(dot(normal, normalize(toLight + view)), 0.0);
            float highlight = shininess > 0.0 ? pow(facing, shininess) : 1.0;
            specular += attenuation * highlight * gl_LightSource[i].specular.rgb;
        }
    }
    vec3 specularColour = specularM.rgb;
    if (useSpecularMap) specularColour *= texture2D(specularMap, mapped(specularTransform)).rgb;
    vec3 emission = emissionM.rgb;
    if (useEmissionMap) emission *= texture2D(emissionMap, mapped(emissionTransform)).rgb;

    vec4 colour = vec4(ambient + diffuse * diffuseM.rgb, diffuseM.a);
    vec3 highlights = specular * specularColour;
    if (!separateSpecular) {
        colour.rgb += highlights;
        highlights = vec3(0.0);
    }
    colour = clamp(colour, 0.0, 1.0);
    if (textured) colour = replaceTexture ? base : colour * base;
    colour.rgb += highlights + emission;
    gl_FragColor = clamp(colour, 0.0, 1.0);
}
)GLSL";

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
    if (program) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1) return std::string();
    std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
    if (program) glGetProgramInfoLog(object, length, nullptr, text.data());
    else glGetShaderInfoLog(object, length, nullptr, text.data());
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

} // namespace

CMeshShader::CMeshShader()
    : m_program(0), m_tangentLocation(-1), m_lit(-1), m_textured(-1), m_replace(-1), m_twoSided(-1),
      m_localViewer(-1), m_separateSpecular(-1), m_lightCount(-1), m_lightIndex(-1), m_diffuseMap(-1),
      m_normalMap(-1), m_specularMap(-1), m_emissionMap(-1), m_useNormal(-1), m_useSpecular(-1),
      m_useEmission(-1), m_bumpStrength(-1), m_diffuseTransform(-1), m_normalTransform(-1),
      m_specularTransform(-1), m_emissionTransform(-1), m_textureOn(false) {}

CMeshShader::~CMeshShader() = default;

bool CMeshShader::offered() { return glMajorVersion() >= 2 && shadingLanguageVersion() >= 120; }

bool CMeshShader::create(std::string& error) { return create(kVertexSource, kFragmentSource, error); }

bool CMeshShader::create(const char* vertexSource, const char* fragmentSource, std::string& error) {
    destroy();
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
    m_program = program;
    m_tangentLocation = glGetAttribLocation(program, "tessaloomTangent");
    auto at = [program](const char* name) { return glGetUniformLocation(program, name); };
    m_lit = at("lit");
    m_textured = at("textured");
    m_replace = at("replaceTexture");
    m_twoSided = at("twoSided");
    m_localViewer = at("localViewer");
    m_separateSpecular = at("separateSpecular");
    m_lightCount = at("lightCount");
    m_lightIndex = at("lightIndex");
    m_diffuseMap = at("diffuseMap");
    m_normalMap = at("normalMap");
    m_specularMap = at("specularMap");
    m_emissionMap = at("emissionMap");
    m_useNormal = at("useNormalMap");
    m_useSpecular = at("useSpecularMap");
    m_useEmission = at("useEmissionMap");
    m_bumpStrength = at("bumpStrength");
    m_diffuseTransform = at("diffuseTransform");
    m_normalTransform = at("normalTransform");
    m_specularTransform = at("specularTransform");
    m_emissionTransform = at("emissionTransform");
    return true;
}

void CMeshShader::destroy() {
    if (m_program != 0) glDeleteProgram(m_program);
    m_program = 0;
}

void CMeshShader::forget() { m_program = 0; }

unsigned int CMeshShader::begin(int diffuseUnit, const int mapUnits[3]) {
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(m_program);

    GLint maxLights = 8;
    glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
    GLint indices[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    GLint count = 0;
    for (GLint i = 0; i < maxLights && count < 8; ++i)
        if (glIsEnabled(static_cast<GLenum>(GL_LIGHT0 + i))) indices[count++] = i;
    GLint twoSided = GL_FALSE;
    GLint localViewer = GL_FALSE;
    GLint colourControl = GL_SINGLE_COLOR;
    GLint environment = GL_MODULATE;
    glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &twoSided);
    glGetIntegerv(GL_LIGHT_MODEL_LOCAL_VIEWER, &localViewer);
    glGetIntegerv(GL_LIGHT_MODEL_COLOR_CONTROL, &colourControl);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &environment);
    m_textureOn = glIsEnabled(GL_TEXTURE_2D) == GL_TRUE;

    glUniform1i(m_lit, glIsEnabled(GL_LIGHTING) ? 1 : 0);
    glUniform1i(m_replace, environment == GL_REPLACE ? 1 : 0);
    glUniform1i(m_twoSided, twoSided ? 1 : 0);
    glUniform1i(m_localViewer, localViewer ? 1 : 0);
    glUniform1i(m_separateSpecular, colourControl == GL_SEPARATE_SPECULAR_COLOR ? 1 : 0);
    glUniform1i(m_lightCount, count);
    glUniform1iv(m_lightIndex, 8, indices);
    glUniform1i(m_diffuseMap, diffuseUnit);
    glUniform1i(m_normalMap, mapUnits[0]);
    glUniform1i(m_specularMap, mapUnits[1]);
    glUniform1i(m_emissionMap, mapUnits[2]);
    return static_cast<unsigned int>(previous);
}

void CMeshShader::setMaps(const SMaps& maps) {
    // The host's switch decides for every map, as it does for the fixed
    // pipeline's one texture.
    glUniform1i(m_textured, m_textureOn && maps.diffuse ? 1 : 0);
    glUniform1i(m_useNormal, m_textureOn && maps.normal ? 1 : 0);
    glUniform1i(m_useSpecular, m_textureOn && maps.specular ? 1 : 0);
    glUniform1i(m_useEmission, m_textureOn && maps.emission ? 1 : 0);
    glUniform1f(m_bumpStrength, maps.bumpStrength);
    glUniform4fv(m_diffuseTransform, 1, maps.diffuseTransform);
    glUniform4fv(m_normalTransform, 1, maps.normalTransform);
    glUniform4fv(m_specularTransform, 1, maps.specularTransform);
    glUniform4fv(m_emissionTransform, 1, maps.emissionTransform);
}

void CMeshShader::end(unsigned int previous) { glUseProgram(previous); }
