// SPDX-License-Identifier: MIT
// CTexture: loading, the upload into a real GL context and the
// power-of-two rule, checked through GL's own texture state.
#include "Exception.h"
#include "GlTestContext.h"
#include "Image.h"
#include "TextureMipmapChain.h"
#include "Sanitizer.h"
#include "TempDir.h"
#include "TestImages.h"
#include "Texture.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>
#include <malloc.h>

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

GLint boundTexture() {
    GLint name = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    return name;
}

GLint levelWidth(int level) {
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    return width;
}

GLint levelHeight(int level) {
    GLint height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
    return height;
}

GLint parameter(GLenum name) {
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

std::vector<unsigned char> levelZeroPixels(int width, int height) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::string rgbPng(const CTempDir& dir, int width, int height) {
    const std::string path = dir.file(std::to_string(width) + "x" + std::to_string(height) + ".png");
    writeRgbPng(path, width, height, solidPixels(width, height, {90, 60, 30}));
    return path;
}

TEST(Texture, InvalidIdIsMinusTwoNotZero) {
    EXPECT_EQ(CTexture::INVALID_ID, 0xFFFFFFFEu);
    EXPECT_NE(CTexture::INVALID_ID, 0u);
}

// --- Transparency is judged on the file as loaded ---------------------------

struct STransparencyCase {
    const char* name;
    std::function<void(const std::string&)> write;
    bool transparent;
};

void PrintTo(const STransparencyCase& c, std::ostream* os) { *os << c.name; }

class TextureTransparency : public testing::TestWithParam<STransparencyCase> {};

TEST_P(TextureTransparency, IsRecordedAtConstructionWithoutAContext) {
    CTempDir dir;
    const std::string path = dir.file("image");
    GetParam().write(path);
    CTexture texture(path);
    EXPECT_EQ(texture.m_transparent, GetParam().transparent);
    EXPECT_EQ(texture.m_textureID, CTexture::INVALID_ID);
    ASSERT_TRUE(texture.m_pImage);
}

const std::vector<unsigned char> kPalette = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
const std::vector<unsigned char> kIndices = {0, 1, 2, 3};

// A format that can hold transparency is not enough: some pixel must really
// be less than opaque. (Until this was mended, the opaque RGBA file counted as
// transparent and its models were drawn without the depth test.)
const STransparencyCase kTransparencyCases[] = {
    {"OpaqueRgbaPng",
     [](const std::string& p) {
         writeRgbaPng(p, 2, 2, solidPixels(2, 2, {1, 2, 3, 255}));
     },
     false},
    {"RgbaPngWithOneHalfTransparentPixel",
     [](const std::string& p) {
         writeRgbaPng(p, 2, 2, {1, 2, 3, 255, 1, 2, 3, 255, 1, 2, 3, 255, 1, 2, 3, 128});
     },
     true},
    {"RgbaPngWithOneAlmostOpaquePixel",
     [](const std::string& p) {
         writeRgbaPng(p, 2, 2, {1, 2, 3, 254, 1, 2, 3, 255, 1, 2, 3, 255, 1, 2, 3, 255});
     },
     true},
    {"ClearRgbaPng",
     [](const std::string& p) {
         writeRgbaPng(p, 2, 2, solidPixels(2, 2, {1, 2, 3, 0}));
     },
     true},
    {"RgbPng",
     [](const std::string& p) {
         writeRgbPng(p, 2, 2, solidPixels(2, 2, {1, 2, 3}));
     },
     false},
    {"Jpeg",
     [](const std::string& p) {
         writeJpeg(p, 8, 8, solidPixels(8, 8, {1, 2, 3}));
     },
     false},
    {"PaletteKeyThreeUsed", [](const std::string& p) { writePalettePng(p, 2, 2, kPalette, kIndices, 3); }, true},
    {"PaletteKeyThreeUnused",
     [](const std::string& p) {
         writePalettePng(p, 2, 2, kPalette, {0, 1, 2, 2}, 3);
     },
     false},
    {"PaletteKeyZero", [](const std::string& p) { writePalettePng(p, 2, 2, kPalette, kIndices, 0); }, false},
};

INSTANTIATE_TEST_SUITE_P(Files, TextureTransparency, testing::ValuesIn(kTransparencyCases),
                         [](const testing::TestParamInfo<STransparencyCase>& info) { return info.param.name; });

TEST(Texture, UnloadableImageThrowsAndMakesNoTexture) {
    CTempDir dir;
    EXPECT_THROW(CTexture(dir.file("missing.png")), CImageLoadException);
    EXPECT_THROW(CTexture(dir.write("bad.png", "\x89PNG\r\n\x1a\nshort")), CImageLoadException);
}

// --- The upload ---------------------------------------------------------------

struct SUploadCase {
    int width;
    int height;
    bool mipmapped;
};

void PrintTo(const SUploadCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class TextureUpload : public testing::TestWithParam<SUploadCase> {};

TEST_P(TextureUpload, PowerOfTwoSidesGetLevelZeroOnlyOthersAMipmapChain) {
    const SUploadCase& c = GetParam();
    CGlTestContext gl(8, 8);
    REQUIRE_GL(gl);
    CTempDir dir;
    CTexture texture(rgbPng(dir, c.width, c.height));
    glBindTexture(GL_TEXTURE_2D, 0);

    texture.registerGL();
    EXPECT_FALSE(texture.m_pImage) << "the image is dropped after the upload";
    EXPECT_NE(texture.m_textureID, CTexture::INVALID_ID);
    EXPECT_TRUE(glIsTexture(texture.m_textureID));
    EXPECT_EQ(boundTexture(), static_cast<GLint>(texture.m_textureID)) << "left bound";
    EXPECT_EQ(parameter(GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(parameter(GL_TEXTURE_WRAP_T), GL_REPEAT);
    EXPECT_EQ(parameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(parameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);

    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(format, GL_RGBA);

    if (!c.mipmapped) {
        EXPECT_EQ(levelWidth(0), c.width);
        EXPECT_EQ(levelHeight(0), c.height);
        EXPECT_EQ(levelWidth(1), 0) << "no mipmaps for power-of-two sides";
        const std::vector<unsigned char> pixels = levelZeroPixels(c.width, c.height);
        EXPECT_EQ(std::vector<unsigned char>(pixels.begin(), pixels.begin() + 4),
                  (std::vector<unsigned char>{90, 60, 30, 255}));
    } else {
        // GLU scaled the base level to power-of-two sides and halved it down
        // to 1 x 1.
        GLint width = levelWidth(0);
        GLint height = levelHeight(0);
        EXPECT_EQ(width & (width - 1), 0) << width;
        EXPECT_EQ(height & (height - 1), 0) << height;
        int level = 0;
        while (width > 1 || height > 1) {
            ++level;
            width = std::max(1, width / 2);
            height = std::max(1, height / 2);
            EXPECT_EQ(levelWidth(level), width) << "level " << level;
            EXPECT_EQ(levelHeight(level), height) << "level " << level;
        }
        EXPECT_GE(level, 1) << "more than the base level";
        EXPECT_EQ(levelWidth(level + 1), 0);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

const SUploadCase kUploadCases[] = {
    {256, 128, false}, {1, 1, false}, {4, 64, false}, {100, 100, true}, {256, 100, true}, {3, 5, true},
};

INSTANTIATE_TEST_SUITE_P(Sizes, TextureUpload, testing::ValuesIn(kUploadCases),
                         [](const testing::TestParamInfo<SUploadCase>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// Texture coordinate t = 0 is the first row GL is given; OBJ files mean v = 0
// as the image's bottom, so the bottom row goes first. (This test pinned the
// top row first until the orientation was mended.)
TEST(Texture, UploadSendsRowsBottomRowFirstInRgbaOrderWithKeyedPixelsBlank) {
    CGlTestContext gl(8, 8);
    REQUIRE_GL(gl);
    CTempDir dir;
    const std::string rgba = dir.file("rgba.png");
    // Top row: red, half-transparent green; bottom row: blue, clear white.
    const std::vector<unsigned char> top = {255, 0, 0, 255, 0, 255, 0, 128};
    const std::vector<unsigned char> bottom = {0, 0, 255, 255, 255, 255, 255, 0};
    std::vector<unsigned char> pixels = top;
    pixels.insert(pixels.end(), bottom.begin(), bottom.end());
    writeRgbaPng(rgba, 2, 2, pixels);
    CTexture texture(rgba);
    texture.registerGL();
    std::vector<unsigned char> expected = bottom;
    expected.insert(expected.end(), top.begin(), top.end());
    EXPECT_EQ(levelZeroPixels(2, 2), expected) << "rows flipped, nothing blended";

    const std::string keyed = dir.file("keyed.png");
    writePalettePng(keyed, 2, 2, kPalette, kIndices, 3);
    CTexture keyedTexture(keyed);
    keyedTexture.registerGL();
    EXPECT_EQ(levelZeroPixels(2, 2),
              (std::vector<unsigned char>{70, 80, 90, 255, 0, 0, 0, 0, 10, 20, 30, 255, 40, 50, 60, 255}));
}

// Both upload paths flip: an image red in its top half and blue in its bottom
// half has blue in GL's first rows and red in its last, whether it went in
// as it is or scaled by GLU to power-of-two sides.
struct SOrientationCase {
    int width;
    int height;
};

void PrintTo(const SOrientationCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class TextureOrientation : public testing::TestWithParam<SOrientationCase> {};

TEST_P(TextureOrientation, BottomRowOfTheImageIsTheFirstRowInGl) {
    const SOrientationCase& c = GetParam();
    CGlTestContext gl(8, 8);
    REQUIRE_GL(gl);
    CTempDir dir;
    const std::string path = dir.file("halves.png");
    std::vector<unsigned char> rgb;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            rgb.insert(rgb.end(), {static_cast<unsigned char>(y < c.height / 2 ? 255 : 0), 0,
                                   static_cast<unsigned char>(y < c.height / 2 ? 0 : 255)});
    writeRgbPng(path, c.width, c.height, rgb);
    CTexture texture(path);
    texture.registerGL();

    const GLint width = levelWidth(0);
    const GLint height = levelHeight(0);
    ASSERT_GT(width, 0);
    ASSERT_GE(height, 2);
    const std::vector<unsigned char> pixels = levelZeroPixels(width, height);
    const unsigned char* first = &pixels[0];
    const unsigned char* last = &pixels[static_cast<size_t>(height - 1) * static_cast<size_t>(width) * 4];
    EXPECT_EQ(std::vector<unsigned char>(first, first + 4), (std::vector<unsigned char>{0, 0, 255, 255}))
        << "first row in GL (t = 0): the image's bottom, blue";
    EXPECT_EQ(std::vector<unsigned char>(last, last + 4), (std::vector<unsigned char>{255, 0, 0, 255}))
        << "last row in GL (t = 1): the image's top, red";
}

const SOrientationCase kOrientationCases[] = {{4, 4}, {2, 8}, {6, 6}, {5, 12}};

INSTANTIATE_TEST_SUITE_P(UploadPaths, TextureOrientation, testing::ValuesIn(kOrientationCases),
                         [](const testing::TestParamInfo<SOrientationCase>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST(Texture, SecondRegisterKeepsTheNameAndMakesNoGlCall) {
    CGlTestContext gl(8, 8);
    REQUIRE_GL(gl);
    CTempDir dir;
    CTexture texture(rgbPng(dir, 4, 4));
    texture.registerGL();
    const unsigned int name = texture.m_textureID;
    glBindTexture(GL_TEXTURE_2D, 0);

    texture.registerGL();
    EXPECT_EQ(texture.m_textureID, name);
    EXPECT_FALSE(texture.m_pImage);
    EXPECT_EQ(boundTexture(), 0) << "nothing was bound again";
    texture.testInvariant();
}

TEST(Texture, EqualityComparesImageObjectAndNameOnly) {
    CGlTestContext gl(8, 8);
    REQUIRE_GL(gl);
    CTempDir dir;
    const std::string path = rgbPng(dir, 2, 2);
    CTexture first(path);
    CTexture second(path);
    EXPECT_TRUE(first == first);
    EXPECT_FALSE(first == second) << "separately loaded images are different objects";

    CTexture copy(first); // shares the image
    copy.m_transparent = !first.m_transparent;
    EXPECT_TRUE(copy == first) << "transparency is not compared";

    first.registerGL();
    second.registerGL();
    EXPECT_FALSE(first == second) << "both images gone, but different names";
    EXPECT_FALSE(copy == first) << "same image, different names";
    second.m_textureID = first.m_textureID;
    EXPECT_TRUE(first == second) << "two empty image owners count as the same";
}

#ifndef NDEBUG
TEST(TextureDeathTest, TextureWithNeitherImageNorNameFailsItsInvariant) {
    CTempDir dir;
    CTexture texture(rgbPng(dir, 2, 2));
    texture.m_pImage.reset();
    EXPECT_DEATH(texture.testInvariant(), "NULL != m_pImage \\|\\| INVALID_ID != m_textureID");
}
#endif

} // namespace

// --- Textures whose sides are not powers of two ----------------------------

namespace {

std::vector<unsigned char> levelPixels(int level, int width, int height) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// A smooth picture: gradients in every channel.
std::vector<unsigned char> gradient(int width, int height) {
    std::vector<unsigned char> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgba.insert(rgba.end(), {static_cast<unsigned char>(255 * x / std::max(1, width - 1)),
                                     static_cast<unsigned char>(255 * y / std::max(1, height - 1)),
                                     static_cast<unsigned char>((x + y) % 256), 255});
    return rgba;
}

struct SChainCase {
    int width;
    int height;
    bool compareTexels; // false where GLU's own scaling goes wrong
};

void PrintTo(const SChainCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class TextureChain : public testing::TestWithParam<SChainCase> {};

} // namespace

// The chain the texture builds itself has the levels gluBuild2DMipmaps
// gives the same pixels, with the same texels but for rounding.
TEST_P(TextureChain, HasTheLevelsAndTexelsGluWouldGive) {
    const SChainCase& c = GetParam();
    CGlTestContext gl(8, 8);
    REQUIRE_GL(gl);
    CTempDir dir;
    const std::string path = dir.file("gradient.png");
    std::vector<unsigned char> pixels = gradient(c.width, c.height);
    writeRgbaPng(path, c.width, c.height, pixels);
    CTexture texture(path);
    texture.registerGL();

    // GLU on the same rows, bottom row first as the texture sends them.
    std::vector<unsigned char> flipped;
    for (int y = c.height - 1; y >= 0; --y)
        flipped.insert(flipped.end(), pixels.begin() + static_cast<std::ptrdiff_t>(y) * c.width * 4,
                       pixels.begin() + static_cast<std::ptrdiff_t>(y + 1) * c.width * 4);
    GLuint reference = 0;
    glGenTextures(1, &reference);
    for (int level = 0;; ++level) {
        glBindTexture(GL_TEXTURE_2D, reference);
        if (level == 0)
            gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, c.width, c.height, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
        const GLint width = levelWidth(level);
        const GLint height = levelHeight(level);
        const std::vector<unsigned char> expected =
            width > 0 ? levelPixels(level, width, height) : std::vector<unsigned char>();
        glBindTexture(GL_TEXTURE_2D, texture.m_textureID);
        ASSERT_EQ(levelWidth(level), width) << "level " << level;
        ASSERT_EQ(levelHeight(level), height) << "level " << level;
        if (width == 0) break;
        if (!c.compareTexels) continue;
        const std::vector<unsigned char> actual = levelPixels(level, width, height);
        int worst = 0;
        for (size_t i = 0; i < actual.size(); ++i) worst = std::max(worst, std::abs(actual[i] - expected[i]));
        EXPECT_LE(worst, 6) << "level " << level << " of " << width << " x " << height;
    }
    glDeleteTextures(1, &reference);
}

// GLU's scaling is no reference for some small sides: it gives a
// transparent black base level for 7 x 1 and 7 x 2 in this context, and
// repeats the start of each row at its end for 12 pixels widened to 16.
const SChainCase kChainCases[] = {{100, 100, true}, {256, 100, true}, {3, 5, true},  {1, 3, true},  {300, 17, true},
                                  {1500, 40, true}, {7, 1, false},    {7, 2, false}, {12, 3, false}};

INSTANTIATE_TEST_SUITE_P(Sizes, TextureChain, testing::ValuesIn(kChainCases),
                         [](const testing::TestParamInfo<SChainCase>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// --- Memory: at most two full copies of the pixels ---------------------------

namespace {

long statusKilobytes(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long value = -1;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, field, length) == 0) value = std::atol(line + length);
    std::fclose(status);
    return value;
}

struct SMemoryCase {
    const char* name;
    int width;
    int height;
    bool alpha;
};

void PrintTo(const SMemoryCase& c, std::ostream* os) { *os << c.name; }

class TextureMemory : public testing::TestWithParam<SMemoryCase> {};

} // namespace

// Peak resident memory from the decode to the end of the upload. The
// library holds the decoded pixels, then the RGBA copy (the decoded surface
// itself when the file already decodes to RGBA); with sides that are not
// powers of two, the scaled copy, for which the image is released at once.
// GL then makes its own copy (and, for a chain of levels, keeps more than
// the pixels: llvmpipe holds about 2.4 times the base level). So at the
// peak the library holds one copy beside what GL keeps; with power-of-two
// sides, where GL keeps one copy, that is two in all.
TEST_P(TextureMemory, DecodeAndUploadHoldAtMostTwoCopiesOfThePixels) {
#ifdef TESSALOOM_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer's quarantine keeps freed blocks resident";
#endif
    const SMemoryCase& c = GetParam();
    CGlTestContext gl(8, 8);
    REQUIRE_GL(gl);
    CTempDir dir;
    const std::string path = dir.file("big.png");
    if (c.alpha)
        writeRgbaPng(path, c.width, c.height, gradient(c.width, c.height));
    else
        writeRgbPng(path, c.width, c.height, solidPixels(c.width, c.height, {30, 60, 90}));
    glFinish();
    // Big blocks straight from the system and back to it when freed, so that
    // the resident size counts what is held, not what malloc kept from
    // earlier tests.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    malloc_trim(0);
    std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (clear == nullptr) GTEST_SKIP() << "cannot reset the peak resident size";
    std::fputs("5", clear);
    std::fclose(clear);
    const long before = statusKilobytes("VmRSS:");
    CTexture texture(path);
    texture.registerGL();
    glFinish();
    const long peak = statusKilobytes("VmHWM:");
    const long kept = statusKilobytes("VmRSS:"); // GL's storage: the image is gone
    ASSERT_GT(before, 0);

    const bool powerOfTwo = (c.width & (c.width - 1)) == 0 && (c.height & (c.height - 1)) == 0;
    const double image = 4.0 * c.width * c.height / 1024.0;
    const double scaled = powerOfTwo ? image : 4.0 * nearestPowerOfTwo(c.width) * nearestPowerOfTwo(c.height) / 1024.0;
    const double copy = std::max(image, scaled);
    const double slack = 4 * 1024;
    EXPECT_LE(peak - kept, copy + slack) << "held " << (peak - kept) / 1024 << " MiB beside GL's "
                                         << (kept - before) / 1024 << " MiB for a copy of " << copy / 1024 << " MiB";
    if (powerOfTwo) {
        EXPECT_LE(peak - before, 2 * copy + slack) << "peak " << (peak - before) / 1024 << " MiB";
    }
}

const SMemoryCase kMemoryCases[] = {
    {"Rgba2048Square", 2048, 2048, true},
    {"Rgb2048Square", 2048, 2048, false},
    {"Rgba2000SquareScaledUpTo2048", 2000, 2000, true},
    {"Rgb1800SquareScaledUpTo2048", 1800, 1800, false},
    {"Rgba1500SquareScaledDownTo1024", 1500, 1500, true},
};

INSTANTIATE_TEST_SUITE_P(Sizes, TextureMemory, testing::ValuesIn(kMemoryCases),
                         [](const testing::TestParamInfo<SMemoryCase>& info) { return info.param.name; });
