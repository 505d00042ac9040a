// SPDX-License-Identifier: MIT
// RenderContext.h - pictures of meshes for Python, as tessaloom-view --output draws them.
//
// One EGL context serves the whole process: made on the first render, kept
// until the process ends, with one pbuffer for each picture size in recent
// use. Renders take a lock and run one at a time, on whichever thread asks;
// the context is current on that thread only during the render. Every
// render leaves the GL state as it found it, so that a picture never
// depends on the ones drawn before it.
#ifndef TESSALOOM_PYTHON_RENDERCONTEXT_H
#define TESSALOOM_PYTHON_RENDERCONTEXT_H

#include "Options.h"

#include <tessaloom/Mesh.h>
#include <tessaloom/MeshRenderer.h>

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

struct SRenderRequest {
    int width = 512;
    int height = 512;
    SVertex rotation = kDefaultViewRotation;
    EUpAxis up = UP_Y;
    ELights lights = LIGHTS_NEUTRAL;
    bool transparent = true;         // clear to alpha 0, alpha is the model's coverage
    float background[3] = {0, 0, 0}; // when not transparent
    bool axes = false;
    float creaseAngle = CMeshRenderer::DEFAULT_CREASE_ANGLE;
    bool fixedFunction = false; // never the renderer's GLSL program
    bool orthographic = false;
    std::string modelPath; // the OBJ file: textures not where named are looked for beside it
};

// The largest side of a picture, as tessaloom-view's --resolution allows.
const int kMaxRenderSide = 16384;

// Draws mesh (which must pass isShowable) into width x height RGBA pixels,
// top row first. The mesh is drawn as given: the caller has fitted its
// framing and taken the shapeless highlights off. textureWarnings receives
// one line for each texture that could not be loaded. Returns false with a
// one-line reason when no GL context or picture buffer can be had.
bool renderMesh(const boost::shared_ptr<CMesh>& mesh, const SRenderRequest& request, std::vector<unsigned char>& rgba,
                std::vector<std::string>& textureWarnings, std::string& error);

#endif
