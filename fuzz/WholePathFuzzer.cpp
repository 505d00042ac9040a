// SPDX-License-Identifier: MIT
// The whole public path on arbitrary bytes: a model, its material library
// and a texture in one of the accepted formats, loaded through the C
// interface, drawn with meshDraw, through the viewer and through
// CMeshRenderer (every material, polygons cut into triangles, its own
// textures) into a real headless GL context, texture uploads included.
//
// The input's first byte picks the texture's format by name (PNG, JPEG,
// BMP, TGA, GIF; the decoder is chosen by content, so a mutated file may well
// be decoded as another format or refused) and the renderer's crease angle
// (smooth at 60 degrees, flat, smooth everywhere); the model's "l" elements
// are read, so that the renderer draws them too. The rest is split at the lines
// "%%MTL%%" and "%%IMG%%": the bytes before the first are model.obj, those
// between model.mtl, those after the image file. A second library,
// texture.mtl, always holds the material "fuzz_texture" naming that image,
// so a model that says "mtllib model.mtl texture.mtl" and "usemtl
// fuzz_texture" reaches the decoder whatever its own library says; the
// seeds do. Nothing may crash, hang, leak or read outside an array; an image
// that cannot be had is reported as CImageLoadException and the mesh drawn
// untextured.
//
// Besides small files, the seeds hold every format at the sizes real models
// use (hundreds of pixels a side, up to 1024 x 768, within the memory limit
// set below): palette, grey 16-bit, alpha and interlaced PNG, baseline,
// progressive and Adobe CMYK JPEG, 24-bit and run-length BMP, run-length
// TGA stored bottom row first, interlaced GIF, so that mutations reach the
// decoders' paths for many rows, passes and scans, not only their headers.
#include "FuzzInput.h"
#include "HeadlessContext.h"

#include "Exception.h"
#include "Image.h"
#include "Logger.h"
#include "MeshHandleCell.h"
#include "MeshRenderer.h"
#include "MeshViewer.h"
#include "ObjMeshParser.h"
#include "Tessaloom.h"
#include "Texture.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char kLibrarySeparator[] = "\n%%MTL%%\n";
const char kImageSeparator[] = "\n%%IMG%%\n";
const char* const kExtensions[] = {"png", "jpg", "bmp", "tga", "gif"};

CHeadlessContext* g_context = nullptr;

const std::uint8_t* find(const std::uint8_t* begin, const std::uint8_t* end, const char* separator,
                         std::size_t length) {
    return std::search(begin, end, separator, separator + length);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CLogger::get().m_enabled = false;
    // Small limits keep each run short; the limits themselves are tested.
    CImage::setMemoryLimit(4u << 20);
    CImage::setDecodeTimeLimit(5.0);
    CObjMeshParser::setReadLineElements(true);
    g_context = new CHeadlessContext;
    std::string error;
    if (!g_context->create(32, 32, 0, error)) {
        std::fprintf(stderr, "no headless GL context: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char* extension = kExtensions[data[0] % 5];
    const std::uint8_t* begin = data + 1;
    const std::uint8_t* end = data + size;
    const std::uint8_t* librarySplit = find(begin, end, kLibrarySeparator, sizeof kLibrarySeparator - 1);
    const std::uint8_t* library = librarySplit == end ? end : librarySplit + sizeof kLibrarySeparator - 1;
    const std::uint8_t* imageSplit = find(library, end, kImageSeparator, sizeof kImageSeparator - 1);
    const std::uint8_t* image = imageSplit == end ? end : imageSplit + sizeof kImageSeparator - 1;

    const std::string imageName = std::string("texture.") + extension;
    // The image as every map the renderer draws, so that each kind of map
    // (alpha, normal or height, specular, emission, with scale and offset)
    // meets it.
    const std::string textureLibrary = "# texture\nnewmtl fuzz_texture\nd 0.5\nKe 0.2 0.2 0.2\nmap_Kd -s 2 2 " +
                                       imageName + "\nmap_d " + imageName + "\nmap_Bump -bm 0.5 " + imageName +
                                       "\nmap_Ks " + imageName + "\nmap_Ke -o 0.5 0.5 " + imageName + "\n";
    writeFuzzFile("texture.mtl", reinterpret_cast<const std::uint8_t*>(textureLibrary.data()), textureLibrary.size());
    writeFuzzFile(imageName, image, static_cast<std::size_t>(end - image));
    writeFuzzFile("model.mtl", library, static_cast<std::size_t>(imageSplit - library));
    const std::string path = writeFuzzFile("model.obj", begin, static_cast<std::size_t>(librarySplit - begin));

    CObjMeshParser::m_materialMap.clear();
    MeshHandle handle = meshCreateFromFile(path.c_str());
    if (handle == nullptr) std::abort();
    meshDraw(CGLGetCurrentContext(), handle);

    CMeshViewer& viewer = CMeshViewer::getInstance();
    viewer.m_windowWidth = g_context->width();
    viewer.m_windowHeight = g_context->height();
    viewer.setMesh(handle->m_pMesh);
    try {
        viewer.animate(0.0f);
    } catch (const CImageLoadException&) {
        // Reported to the host; the mesh stays drawable untextured.
    }
    viewer.draw();
    {
        // Deletes its buffers and textures when it goes.
        const float creaseAngles[] = {CMeshRenderer::DEFAULT_CREASE_ANGLE, 0.0f, 180.0f};
        CMeshRenderer renderer(*handle->m_pMesh, CMeshRenderer::BUFFER_OBJECTS, creaseAngles[data[0] / 5 % 3]);
        renderer.draw();
        // Again lit and textured: the maps are drawn only so.
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_TEXTURE_2D);
        renderer.draw();
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHT0);
        glDisable(GL_LIGHTING);
    }
    glFinish();

    // Texture names are never deleted by the library; a host that makes one
    // per model in a long-lived context would grow, so the fuzzer frees them.
    const CMesh& mesh = *handle->m_pMesh;
    if (mesh.m_texture && mesh.m_texture->m_textureID != CTexture::INVALID_ID)
        glDeleteTextures(1, &mesh.m_texture->m_textureID);
    viewer.setMesh(boost::shared_ptr<CMesh>());
    meshRelease(&handle);
    return 0;
}
