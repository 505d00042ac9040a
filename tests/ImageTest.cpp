// SPDX-License-Identifier: MIT
// CImage on real files, decoded by libpng, libjpeg, giflib and SDL_image:
// load failures, transparency and the conversion to 32-bit RGBA.
#include "Exception.h"
#include "Image.h"
#include "TempDir.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What IMG_Load itself says about a path, to compare with the exception.
std::string sdlLoadError(const std::string& path) {
    SDL_Surface* surface = IMG_Load(path.c_str());
    if (surface != nullptr) {
        SDL_FreeSurface(surface);
        return "(IMG_Load succeeded)";
    }
    // SDL keeps one current error text that a later failure replaces, so it is copied into the
    // returned string at once, straight after the failed load.
    return SDL_GetError();
}

// Turns the outcome of a load into a string, so that a test can compare it whole. Only
// CImageLoadException is caught: any other exception leaves this function and fails the running
// test. The marker for success can't equal a wrapped message, so an unexpected load shows up as a
// plain mismatch.
std::string loadFailure(const std::string& path) {
    try {
        CImage image(path);
    } catch (const CImageLoadException& exception) {
        return exception.getMessage();
    }
    return "(no exception)";
}

// The exact frame that these tests expect around every load error, quotes and brackets included.
// If the exception's wording changes, this has to change with it, and so do the TOO_LARGE check
// and the death test's pattern, which spell the frame out themselves.
std::string wrapped(const std::string& text) { return "failed to load image (\"" + text + "\")"; }

// Returns void because gtest's ASSERT macros need that. A failed ASSERT returns from this function
// only: the test is marked as failed, but the caller carries on.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << "cannot write " << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Copies the visible part of each row and leaves out any padding between w * 4 and the pitch, so
// surfaces compare by content alone. It assumes 4 bytes a pixel, so it fits a surface only after
// convertPixelFormat().
std::vector<unsigned char> bytesOf(const SDL_Surface* surface) {
    std::vector<unsigned char> bytes;
    const unsigned char* pixels = static_cast<const unsigned char*>(surface->pixels);
    for (int y = 0; y < surface->h; ++y)
        bytes.insert(bytes.end(), pixels + y * surface->pitch, pixels + y * surface->pitch + surface->w * 4);
    return bytes;
}

// Gives the bytes of a valid RGBA PNG for a test to cut or patch. The offsets used on the result
// follow the PNG layout: 8 bytes of signature, then an IHDR chunk of 25 bytes, with the width at
// 16 to 19 and the height at 20 to 23, both big-endian. The next chunk therefore starts at byte
// 33. Each call overwrites source.png in the directory.
std::string pngBytes(const CTempDir& dir, int width, int height) {
    const std::string path = dir.file("source.png");
    writeRgbaPng(path, width, height, solidPixels(width, height, {10, 20, 30, 40}));
    return readFile(path);
}

// --- Files that must be refused -------------------------------------------

// SDL_TEXT: what IMG_Load says of the path (a file SDL cannot open, or one
// that the format's own decoder gives up on as IMG_Load's guess does);
// DECODER: exactly text; OWN: the path, ": " and text; TOO_LARGE: the side
// limit's text.
enum EExpected { SDL_TEXT, DECODER, OWN, NOT_REGULAR, TOO_LARGE };

struct SFailureCase {
    const char* name;
    // Called inside the test with its own temporary directory, so no file is made while the table
    // is being built and cases can't see each other's files.
    std::function<std::string(const CTempDir&)> make; // returns the path
    EExpected expected;
    // Must be set for DECODER and OWN, where the test builds a std::string from it; the other
    // kinds don't read it.
    const char* text = nullptr; // for DECODER and OWN
};

// gtest finds this by argument lookup and shows the case's name in failure output, instead of a
// dump of the struct's bytes.
void PrintTo(const SFailureCase& c, std::ostream* os) { *os << c.name; }

class ImageLoadFailure : public testing::TestWithParam<SFailureCase> {};

TEST_P(ImageLoadFailure, ThrowsImageLoadExceptionWithTheRightText) {
    CTempDir dir;
    const std::string path = GetParam().make(dir);
    const std::string message = loadFailure(path);
    switch (GetParam().expected) {
    case SDL_TEXT:
        // SDL is asked only after CImage has failed and its message has been copied, so this
        // second load can't disturb the text under test.
        EXPECT_EQ(message, wrapped(sdlLoadError(path)));
        // Without this, the line above would also pass if both sides carried an empty error text.
        EXPECT_NE(message, wrapped(""));
        break;
    case DECODER: EXPECT_EQ(message, wrapped(GetParam().text)); break;
    case OWN: EXPECT_EQ(message, wrapped(path + ": " + GetParam().text)); break;
    case NOT_REGULAR: EXPECT_EQ(message, wrapped(path + ": not a regular file")); break;
    case TOO_LARGE:
        // rfind with start position 0 can match only at the very beginning, so this is a prefix
        // test. The measured sides between prefix and suffix are left open, because they differ
        // from case to case.
        EXPECT_EQ(message.rfind("failed to load image (\"" + path + ": image of ", 0), 0u) << message;
        EXPECT_NE(message.find(" pixels is larger than 16383 pixels a side\")"), std::string::npos) << message;
        break;
    }
}

// Makes a real 8 x 8 JPEG whose frame header claims other sides, while the coded data still hold 8
// x 8 pixels. Each side is stored in 16 bits, so it must not pass 65535.
std::string patchedJpeg(const CTempDir& dir, int width, int height) {
    const std::string path = dir.file("big.jpg");
    writeJpeg(path, 8, 8, solidPixels(8, 8, {200, 100, 50}));
    std::string bytes = readFile(path);
    // FF C0 starts a baseline frame header: two marker bytes, two of length, one of precision,
    // then height and width, high byte first. Hence the offsets 5 to 8. A width of 60000 is 0xEA60
    // and is stored as EA 60.
    const size_t frame = bytes.find("\xFF\xC0");
    if (frame == std::string::npos) ADD_FAILURE() << "no baseline frame header";
    bytes[frame + 5] = static_cast<char>(height >> 8);
    bytes[frame + 6] = static_cast<char>(height & 0xFF);
    bytes[frame + 7] = static_cast<char>(width >> 8);
    bytes[frame + 8] = static_cast<char>(width & 0xFF);
    return dir.write("big.jpg", bytes);
}

// Builds only the 54 bytes of a BMP's headers, 14 for the file and 40 for the image, with no
// pixels behind them. That is enough for cases that must be refused on the header alone.
std::string bmpHeader(std::int32_t width, std::int32_t height) {
    std::string bytes = "BM";
    bytes.resize(54, '\0');
    // BMP fields are little-endian, so the lowest byte goes first: 40000 is 0x9C40 and is stored
    // as 40 9C 00 00.
    auto put32 = [&bytes](size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    // The cast keeps the two's complement bits of a negative side. A height of -2, which in a BMP
    // means two rows stored top first, becomes FE FF FF FF.
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    // One plane and 24 bits a pixel. Both are 16-bit fields whose high bytes stay zero from the
    // resize.
    bytes[26] = 1;
    bytes[28] = 24;
    return bytes;
}

// Each name becomes part of a gtest test name, so it must be unique in this table and hold only
// letters, digits and underscores.
const SFailureCase kFailureCases[] = {
    {"MissingFile", [](const CTempDir& dir) { return dir.file("missing.png"); }, SDL_TEXT},
    {"MissingDirectory", [](const CTempDir& dir) { return dir.file("nowhere/missing.png"); }, SDL_TEXT},
    // Refused before any decoder runs (SDL_image reads uninitialised memory
    // on an empty file).
    {"EmptyFile", [](const CTempDir& dir) { return dir.write("empty.png", ""); }, OWN, "empty file"},
    {"Garbage", [](const CTempDir& dir) { return dir.write("garbage.png", "this is no image at all\n"); }, OWN,
     "not a PNG, JPEG, BMP, TGA or GIF image"},
    {"TruncatedPng",
     [](const CTempDir& dir) {
         // The cut at half the file falls inside the chunk that follows the 33 bytes of signature
         // and header, which is why the expected text names byte 33.
         const std::string bytes = pngBytes(dir, 64, 64);
         return dir.write("truncated.png", bytes.substr(0, bytes.size() / 2));
     },
     OWN, "PNG chunk at byte 33 runs past the end of the file"},
    // A cut PNG is refused before decoding: SDL_image's PNG reader ignores
    // failed reads and lets libpng read on past the end.
    {"PngCutInsideItsHeader",
     [](const CTempDir& dir) { return dir.write("header.png", pngBytes(dir, 4, 4).substr(0, 20)); }, OWN,
     "PNG chunk at byte 8 runs past the end of the file"},
    {"PngChunkClaimingTwoGigabytes",
     [](const CTempDir& dir) {
         std::string bytes = pngBytes(dir, 4, 4);
         // A chunk's four length bytes stand just before its type, so stepping back 4 from "IDAT"
         // lands on them. They become 7F FF FF FF, a length of 2147483647, the largest that PNG
         // permits.
         const size_t idat = bytes.find("IDAT") - 4;
         bytes[idat] = 0x7F, bytes[idat + 1] = '\xFF', bytes[idat + 2] = '\xFF', bytes[idat + 3] = '\xFF';
         return dir.write("long.png", bytes);
     },
     OWN, "PNG chunk at byte 33 runs past the end of the file"},
    {"TruncatedJpeg",
     [](const CTempDir& dir) {
         // The first 100 bytes still identify the file as a JPEG but end before any image data, so
         // the refusal comes from libjpeg and its text arrives without the path.
         const std::string path = dir.file("whole.jpg");
         writeJpeg(path, 32, 32, solidPixels(32, 32, {1, 2, 3}));
         return dir.write("truncated.jpg", readFile(path).substr(0, 100));
     },
     DECODER, "JPEG: JPEG datastream contains no image"},
    {"Directory", [](const CTempDir& dir) { return dir.path(); }, NOT_REGULAR},
    {"CharacterDevice", [](const CTempDir&) { return std::string("/dev/zero"); }, NOT_REGULAR},
    // Opening a FIFO for reading would block until a writer comes.
    {"Fifo",
     [](const CTempDir& dir) {
         const std::string path = dir.file("fifo.png");
         if (mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo failed";
         return path;
     },
     NOT_REGULAR},
    {"PngWiderThanAPitchHolds",
     [](const CTempDir& dir) {
         const std::string path = dir.file("wide.png");
         // One pixel over the limit. SDL 1.2 keeps the pitch in 16 bits: 16383 * 4 = 65532 still
         // fits, while 16384 * 4 = 65536 would wrap to 0.
         writeRgbaPng(path, 16384, 1, solidPixels(16384, 1, {1, 2, 3, 4}));
         return path;
     },
     TOO_LARGE},
    {"PngTallerThanAllowed",
     [](const CTempDir& dir) {
         const std::string path = dir.file("tall.png");
         // A row here is only one pixel wide, so its pitch is no problem; the case shows that the
         // side limit holds for the height too.
         writeRgbPng(path, 1, 16384, solidPixels(1, 16384, {1, 2, 3}));
         return path;
     },
     TOO_LARGE},
    {"PngHeaderClaimingHugeSidesWithoutPixels",
     [](const CTempDir& dir) {
         // Keeps the signature and the IHDR chunk and nothing else. The header's checksum is not
         // renewed after the patch, so the size must be judged from the header's fields before
         // that mismatch or the lack of pixels matters.
         std::string bytes = pngBytes(dir, 4, 4).substr(0, 33);
         bytes[16] = 0x00, bytes[17] = 0x01, bytes[18] = 0x00, bytes[19] = 0x00; // 65536 wide
         return dir.write("claim.png", bytes);
     },
     TOO_LARGE},
    {"JpegFrameClaimingHugeSides", [](const CTempDir& dir) { return patchedJpeg(dir, 60000, 8); }, TOO_LARGE},
    {"BmpClaimingHugeSides", [](const CTempDir& dir) { return dir.write("big.bmp", bmpHeader(40000, -2)); }, TOO_LARGE},
    // Formats that SDL_image would guess and decode but that are not
    // trusted here reach no decoder, whatever their name says.
    {"PcxNamedPng",
     [](const CTempDir& dir) {
         return dir.write("pcx.png", std::string("\x0A\x05\x01\x08", 4) + std::string(124, '\0'));
     },
     OWN, "not a PNG, JPEG, BMP, TGA or GIF image"},
    {"Tiff",
     [](const CTempDir& dir) { return dir.write("t.tif", std::string("II*\0\x08\0\0\0", 8) + std::string(64, '\0')); },
     OWN, "not a PNG, JPEG, BMP, TGA or GIF image"},
    {"Xpm",
     [](const CTempDir& dir) {
         return dir.write("x.xpm", "/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #FF0000\", \"a\"};\n");
     },
     OWN, "not a PNG, JPEG, BMP, TGA or GIF image"},
    {"BmpWithUnknownHeaderSize",
     [](const CTempDir& dir) {
         // The file still starts with "BM", so the signature alone doesn't make it a BMP: the
         // image header's size, 40 until it is patched here, has to be a known one as well.
         std::string bytes = bmpHeader(2, 2);
         bytes[14] = 99;
         return dir.write("odd.bmp", bytes);
     },
     OWN, "not a PNG, JPEG, BMP, TGA or GIF image"},
    {"GifClaimingHugeSides",
     [](const CTempDir& dir) {
         // Width and height follow the GIF signature as little-endian 16-bit values, here 65535 x
         // 1. The explicit length of 10 keeps the final zero byte, which a plain C string would
         // drop.
         return dir.write("big.gif", std::string("GIF89a\xFF\xFF\x01\x00", 10) + std::string(30, '\0'));
     },
     TOO_LARGE},
};

INSTANTIATE_TEST_SUITE_P(Files, ImageLoadFailure, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<SFailureCase>& info) { return info.param.name; });

TEST(Image, JpegWithLongSegmentsBeforeItsFrameIsMeasuredAndLoads) {
    CTempDir dir;
    const std::string path = dir.file("plain.jpg");
    writeJpeg(path, 8, 4, solidPixels(8, 4, {9, 9, 9}));
    std::string bytes = readFile(path);
    // A 60000-byte comment segment right after the start marker.
    std::string comment("\xFF\xFE\xEA\x62", 4);
    // The segment's length field above is 0xEA62 = 60002: 60000 bytes of text and the two of the
    // field itself.
    comment.append(60000, 'c'); // the length counts its own two bytes
    // Position 2 is just behind the FF D8 start marker. The frame header moves some 60000 bytes
    // into the file, so a search limited to the file's first few kilobytes would miss it.
    bytes.insert(2, comment);
    CImage image(dir.write("commented.jpg", bytes));
    EXPECT_EQ(image.getSurface()->w, 8);
    EXPECT_EQ(image.getSurface()->h, 4);
}

// Four-channel JPEGs come out as the colours their inks make: plain CMYK
// with ink as stored, and Adobe's files (CMYK or YCCK, with their marker)
// with the values inverted. Blocks of 16 x 16 pixels of one ink each, so
// that the lossy coding keeps them within a step or two.
TEST(Image, CmykAndYcckJpegsComeOutInTheColoursOfTheirInks) {
    struct SInk {
        unsigned char c, m, y, k;
    };
    const SInk inks[] = {{0, 0, 0, 0},   {255, 0, 0, 0},   {0, 255, 0, 0},    {0, 0, 255, 0},
                         {0, 0, 0, 255}, {128, 64, 0, 32}, {10, 200, 100, 0}, {0, 0, 0, 128}};
    const int count = sizeof inks / sizeof inks[0];
    const int width = 16 * count, height = 16;
    CTempDir dir;
    for (const ECmykJpeg kind : {CMYK_PLAIN, CMYK_ADOBE, CMYK_YCCK_ADOBE}) {
        // Adobe's files store 255 minus the ink. The samples are turned round here so that the
        // same inks, and the same expected colours, serve all three kinds.
        const bool inverted = kind != CMYK_PLAIN;
        std::vector<unsigned char> samples;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const SInk& ink = inks[x / 16];
                for (const unsigned char value : {ink.c, ink.m, ink.y, ink.k})
                    samples.push_back(inverted ? static_cast<unsigned char>(255 - value) : value);
            }
        const std::string path = dir.file("cmyk" + std::to_string(kind) + ".jpg");
        writeCmykJpeg(path, width, height, samples, kind);
        CImage image(path);
        ASSERT_EQ(image.getSurface()->w, width);
        image.convertPixelFormat();
        const unsigned char* pixels = static_cast<const unsigned char*>(image.getSurface()->pixels);
        for (int i = 0; i < count; ++i) {
            // Reads the middle of each 16 x 16 block, row 8 and column 16 * i + 8, away from the
            // edges where lossy coding mixes neighbouring inks.
            const unsigned char* pixel = pixels + image.getSurface()->pitch * 8 + (16 * i + 8) * 4;
            const SInk& ink = inks[i];
            // Each colour is what its own ink and the black let through. Ink {128, 64, 0, 32}
            // gives 127 * 223 / 255 = 111 for red, 191 * 223 / 255 = 167 for green and 223 for
            // blue.
            const int expected[3] = {(255 - ink.c) * (255 - ink.k) / 255, (255 - ink.m) * (255 - ink.k) / 255,
                                     (255 - ink.y) * (255 - ink.k) / 255};
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(pixel[c], expected[c], 3) << "kind " << kind << ", ink " << i << ", channel " << c;
            EXPECT_EQ(pixel[3], 255);
        }
    }
}

// --- Limits a host can set ---------------------------------------------------

// Restores the process-wide limits, whatever a test set.
class ImageLimits : public testing::Test {
protected:
    // The limits are static and outlive a test. gtest runs TearDown even after a fatal assertion,
    // so a failing test doesn't pass its limits on to the next one in the process.
    void TearDown() override {
        CImage::setMemoryLimit(CImage::DEFAULT_MEMORY_LIMIT);
        CImage::setDecodeTimeLimit(CImage::DEFAULT_DECODE_SECONDS);
    }
    CTempDir m_dir;
};

TEST_F(ImageLimits, TheDefaultsAdmitA8192SquareTextureDecodedInTwentySeconds) {
    EXPECT_EQ(CImage::getMemoryLimit(), 8192ull * 8192ull * 4ull);
    EXPECT_EQ(CImage::getDecodeTimeLimit(), 20.0);
    // A header claiming 8192 x 8192 reaches the decoder (which finds no
    // pixels behind it); one more row is refused by the limit.
    std::string bytes = pngBytes(m_dir, 4, 4).substr(0, 33);
    // 8192 is 0x2000, so each side is written as 00 00 20 00.
    bytes[16] = 0, bytes[17] = 0, bytes[18] = 0x20, bytes[19] = 0;
    bytes[20] = 0, bytes[21] = 0, bytes[22] = 0x20, bytes[23] = 0;
    const std::string admitted = m_dir.write("admitted.png", bytes);
    // This file has no pixels and may well fail to load for another reason, so only the absence of
    // the limit's text is checked.
    EXPECT_EQ(loadFailure(admitted).find("more than the limit"), std::string::npos) << loadFailure(admitted);
    // One more row adds 8192 * 4 = 32768 bytes: 268435456 becomes 268468224.
    bytes[23] = 1;
    const std::string refused = m_dir.write("refused.png", bytes);
    EXPECT_EQ(loadFailure(refused), wrapped(refused + ": image of 8192 x 8193 pixels needs 268468224 bytes, more "
                                                      "than the limit of 268435456 bytes"));
}

TEST_F(ImageLimits, AnImageWhosePixelsPassTheMemoryLimitIsRefusedBeforeDecoding) {
    // Exactly the 4096 bytes of a 32 x 32 RGBA image. The first file must load, so the limit
    // itself is still allowed and only a size above it is refused.
    CImage::setMemoryLimit(32 * 32 * 4);
    const std::string fits = m_dir.file("fits.png");
    writeRgbaPng(fits, 32, 32, solidPixels(32, 32, {1, 2, 3, 4}));
    // The temporary CImage lives until the end of the full expression, so its surface is still
    // valid when the width is read.
    EXPECT_EQ(CImage(fits).getSurface()->w, 32);
    const std::string over = m_dir.file("over.png");
    writeRgbaPng(over, 33, 32, solidPixels(33, 32, {1, 2, 3, 4}));
    EXPECT_EQ(loadFailure(over),
              wrapped(over + ": image of 33 x 32 pixels needs 4224 bytes, more than the limit of 4096 bytes"));
    // Every format is measured before its decoder runs.
    const std::vector<unsigned char> palette = {0, 0, 0, 255, 255, 255};
    // At one byte a pixel this GIF would take only 1056 bytes. It must be refused all the same, so
    // the limit counts 4 bytes a pixel, the size after conversion, whatever the file's own depth.
    const std::string gif =
        m_dir.write("over.gif", gifBytes(33, 32, palette, std::vector<unsigned char>(33 * 32, 1), -1));
    EXPECT_NE(loadFailure(gif).find("more than the limit of 4096 bytes"), std::string::npos) << loadFailure(gif);
    const std::string tga = m_dir.write("over.tga", tgaRunLengthBytes(33, 32, 9));
    EXPECT_NE(loadFailure(tga).find("more than the limit of 4096 bytes"), std::string::npos) << loadFailure(tga);
    const std::string bmp = m_dir.write("over.bmp", bmpRunLengthBytes(33, 32, 5));
    EXPECT_NE(loadFailure(bmp).find("more than the limit of 4096 bytes"), std::string::npos) << loadFailure(bmp);
    CImage::setMemoryLimit(0); // no limit
    // The same file that was refused above now loads, so the refusal came from the limit and not
    // from the file.
    EXPECT_EQ(CImage(over).getSurface()->w, 33);
}

TEST_F(ImageLimits, ADecodeThatPassesTheTimeLimitIsRefused) {
    const std::string path = m_dir.file("slow.png");
    writeRgbPng(path, 512, 512, solidPixels(512, 512, {9, 8, 7}));
    // A deadline long gone by the first read.
    CImage::setDecodeTimeLimit(1e-9);
    // The message gives the limit in the short form of floating-point output, so 1e-9 is expected
    // as 1e-09.
    EXPECT_EQ(loadFailure(path), wrapped(path + ": decoding took longer than 1e-09 seconds"));
    CImage::setDecodeTimeLimit(0); // no limit
    EXPECT_EQ(CImage(path).getSurface()->w, 512);
}

// The memory limit holds for a JPEG whose frame header a marker walk cannot
// reach (junk and fill bytes before it): libjpeg reads the header and the
// size is refused before any pixel is decoded.
TEST_F(ImageLimits, AJpegOverTheMemoryLimitIsRefusedBeforeDecodingWhereverItsFrameHeaderIs) {
    // 16777216 bytes, far below the 268435456 that the patched header will claim, yet ample for
    // the 8 x 8 pixels really coded.
    CImage::setMemoryLimit(16u << 20);
    const std::string path = m_dir.file("big.jpg");
    writeJpeg(path, 8, 8, solidPixels(8, 8, {200, 100, 50}));
    std::string bytes = readFile(path);
    const size_t frame = bytes.find("\xFF\xC0");
    bytes[frame + 5] = 0x20, bytes[frame + 6] = 0; // 8192 high
    bytes[frame + 7] = 0x20, bytes[frame + 8] = 0; // 8192 wide
    // The first segment's marker is at bytes 2 and 3 and its big-endian length at 4 and 5. The
    // length counts itself, so the segment ends at 4 plus the length: a length of 16 gives 20. The
    // casts matter where char is signed, since a byte of 0x80 or more would otherwise turn
    // negative.
    const size_t firstSegmentEnd =
        4 + ((static_cast<unsigned char>(bytes[4]) << 8) | static_cast<unsigned char>(bytes[5]));
    // The junk goes in only after the sides are patched, because it moves the frame header 6 bytes
    // on and the offset found above would then be stale.
    bytes.insert(firstSegmentEnd, std::string("junk\xFF\xFF", 6));
    const std::string hidden = m_dir.write("hidden.jpg", bytes);
    EXPECT_EQ(loadFailure(hidden), wrapped(hidden + ": image of 8192 x 8192 pixels needs 268435456 bytes, more than "
                                                    "the limit of 16777216 bytes"));
}

// The walk over a PNG's chunks is bounded by the decode time limit: 64 MB of
// empty chunks before the image data are not walked in 20 ms, and the file
// is refused as a decode that took too long.
TEST_F(ImageLimits, APngWhoseChunksCannotBeWalkedInTimeIsRefused) {
    std::string png = pngBytes(m_dir, 4, 4);
    std::string chunks;
    // A chunk without data takes 12 bytes: four of length, four of type and four of checksum. The
    // explicit length keeps the zero bytes in the string.
    const std::string empty("\x00\x00\x00\x00zzZz\x00\x00\x00\x00", 12);
    chunks.reserve(64u << 20);
    while (chunks.size() < (64u << 20)) chunks += empty;
    // Byte 33 is the end of the IHDR chunk, which has to stay first. Filling 64 MB takes about 5.6
    // million of these chunks, all of them before the image data.
    png.insert(33, chunks);
    const std::string path = m_dir.write("chunks.png", png);
    CImage::setDecodeTimeLimit(0.02);
    EXPECT_EQ(loadFailure(path), wrapped(path + ": decoding took longer than 0.02 seconds"));
}

TEST(Image, SidesUpToTheLimitLoadAndConvert) {
    CTempDir dir;
    const std::string path = dir.file("limit.png");
    writeRgbPng(path, CImage::MAX_SIDE, 1, solidPixels(CImage::MAX_SIDE, 1, {7, 8, 9}));
    CImage image(path);
    image.convertPixelFormat();
    EXPECT_EQ(image.getSurface()->w, CImage::MAX_SIDE);
    // 16383 * 4 = 65532, the largest row of whole 32-bit pixels that a 16-bit pitch can hold.
    EXPECT_EQ(image.getSurface()->pitch, CImage::MAX_SIDE * 4);
    // The last pixel is the one that a row cut short or a wrapped pitch would get wrong.
    const unsigned char* last =
        static_cast<const unsigned char*>(image.getSurface()->pixels) + (CImage::MAX_SIDE - 1) * 4;
    EXPECT_EQ(std::vector<unsigned char>(last, last + 4), (std::vector<unsigned char>{7, 8, 9, 255}));
}

// --- Transparency and conversion --------------------------------------------

const std::vector<unsigned char> kPalette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 250, 250, 250};
// Uses each palette entry once, in reading order: red and green above, blue and light grey below.
// A keyed index therefore blanks exactly one known pixel.
const std::vector<unsigned char> kIndices = {0, 1, 2, 3};

struct SConversionCase {
    const char* name;
    std::function<void(const std::string&)> write; // a 2 x 2 image
    bool transparent;
    // The depth of the surface as loaded, before convertPixelFormat() turns it into 32 bits.
    int sourceBitsPerPixel;
    std::vector<unsigned char> converted; // RGBA, top row first
    int tolerance;                        // for lossy files
};

void PrintTo(const SConversionCase& c, std::ostream* os) { *os << c.name; }

class ImageConversion : public testing::TestWithParam<SConversionCase> {};

// The order matters: depth and transparency are checked on the surface as loaded, because
// conversion gives every image an alpha mask, after which isTransparent() is true even for an
// opaque JPEG.
TEST_P(ImageConversion, JudgesTransparencyOnTheFileLayoutAndConvertsToRgba) {
    const SConversionCase& c = GetParam();
    CTempDir dir;
    // The name has no extension, so the format has to be recognised from the file's content.
    const std::string path = dir.file("image");
    c.write(path);
    CImage image(path);
    EXPECT_EQ(image.getSurface()->format->BitsPerPixel, c.sourceBitsPerPixel);
    EXPECT_EQ(image.isTransparent(), c.transparent);

    image.convertPixelFormat();
    const SDL_Surface* surface = image.getSurface();
    EXPECT_EQ(surface->w, 2);
    EXPECT_EQ(surface->h, 2);
    EXPECT_EQ(surface->format->BitsPerPixel, 32);
    // On a little-endian machine these masks put the bytes in memory as R, G, B, A, the order in
    // which bytesOf() reads them and the table lists them.
    EXPECT_EQ(surface->format->Rmask, 0x000000FFu);
    EXPECT_EQ(surface->format->Gmask, 0x0000FF00u);
    EXPECT_EQ(surface->format->Bmask, 0x00FF0000u);
    EXPECT_EQ(surface->format->Amask, 0xFF000000u);
    EXPECT_EQ(surface->pitch, 8);
    EXPECT_TRUE(image.isTransparent()) << "a converted image always has its alpha mask";

    const std::vector<unsigned char> bytes = bytesOf(surface);
    // Fatal on purpose: the loop below indexes both vectors by the same i and would run past the
    // shorter one.
    ASSERT_EQ(bytes.size(), c.converted.size());
    for (size_t i = 0; i < bytes.size(); ++i) EXPECT_NEAR(bytes[i], c.converted[i], c.tolerance) << "byte " << i;
}

const SConversionCase kConversionCases[] = {
    {"RgbaPngKeepsPartialAlpha",
     [](const std::string& p) {
         writeRgbaPng(p, 2, 2, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 64});
     },
     true,
     32,
     {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 64},
     0},
    {"RgbPngBecomesOpaque",
     [](const std::string& p) {
         writeRgbPng(p, 2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3});
     },
     false,
     24,
     {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 1, 2, 3, 255},
     0},
    {"PaletteWithoutKeyExpands",
     [](const std::string& p) { writePalettePng(p, 2, 2, kPalette, kIndices, -1); },
     false,
     8,
     {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 250, 250, 250, 255},
     0},
    {"PaletteKeyThreeIsTransparentAndKeyedPixelsBlank",
     [](const std::string& p) { writePalettePng(p, 2, 2, kPalette, kIndices, 3); },
     true,
     8,
     {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0},
     0},
    // The key's value decides, not its flag: key 0 reads as no key, yet the
    // blit still skips those pixels.
    {"PaletteKeyZeroIsNotTransparentYetKeyedPixelsBlank",
     [](const std::string& p) { writePalettePng(p, 2, 2, kPalette, kIndices, 0); },
     false,
     8,
     {0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 255, 250, 250, 250, 255},
     0},
    {"JpegIsOpaque",
     [](const std::string& p) {
         writeJpeg(p, 2, 2, solidPixels(2, 2, {200, 100, 50}));
     },
     false,
     24,
     {200, 100, 50, 255, 200, 100, 50, 255, 200, 100, 50, 255, 200, 100, 50, 255},
     6},
    // GIF through giflib: the palette surface SDL_image would give, with the
    // graphic control block's transparent index as colour key.
    {"GifTransparentIndexThreeIsKeyedOut",
     [](const std::string& p) { writeBytes(p, gifBytes(2, 2, kPalette, kIndices, 3)); },
     true,
     8,
     {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0},
     0},
    {"GifWithoutTransparencyIsOpaque",
     [](const std::string& p) { writeBytes(p, gifBytes(2, 2, kPalette, kIndices, -1)); },
     false,
     8,
     {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 250, 250, 250, 255},
     0},
    {"InterlacedGifKeepsItsRowOrder",
     [](const std::string& p) {
         // The indices run backwards here, so the expected pixels start with light grey and end
         // with red.
         writeBytes(p, gifBytes(2, 2, kPalette, {3, 2, 1, 0}, -1, true));
     },
     false,
     8,
     {250, 250, 250, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255},
     0},
    {"TgaOf24BitsIsOpaque",
     [](const std::string& p) {
         writeBytes(p, tgaBytes(2, 2, 24, {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3}));
     },
     false,
     24,
     {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 1, 2, 3, 255},
     0},
    {"TgaOf32BitsKeepsItsAlpha",
     [](const std::string& p) {
         writeBytes(p, tgaBytes(2, 2, 32, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 64}));
     },
     true,
     32,
     {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 64},
     0},
    {"BmpOf24BitsIsOpaque",
     [](const std::string& p) {
         writeBytes(p, bmpBytes(2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3}));
     },
     false,
     24,
     {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 1, 2, 3, 255},
     0},
};

INSTANTIATE_TEST_SUITE_P(Formats, ImageConversion, testing::ValuesIn(kConversionCases),
                         [](const testing::TestParamInfo<SConversionCase>& info) { return info.param.name; });

TEST(Image, ThreeByFiveConvertsToTwelveByteRowsTopRowFirst) {
    CTempDir dir;
    const std::string path = dir.file("3x5.png");
    std::vector<unsigned char> rgb;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x)
            rgb.insert(rgb.end(), {static_cast<unsigned char>(x * 100), static_cast<unsigned char>(y * 50), 7});
    // Red depends only on x and green only on y, so every pixel has its own colour, and swapped
    // axes or flipped rows would show.
    writeRgbPng(path, 3, 5, rgb);

    CImage image(path);
    image.convertPixelFormat();
    const SDL_Surface* surface = image.getSurface();
    ASSERT_EQ(surface->w, 3);
    ASSERT_EQ(surface->h, 5);
    ASSERT_EQ(surface->pitch, 12);
    const unsigned char* pixels = static_cast<const unsigned char*>(surface->pixels);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 3; ++x) {
            const unsigned char* p = pixels + y * 12 + x * 4;
            EXPECT_EQ(p[0], x * 100) << x << "," << y;
            EXPECT_EQ(p[1], y * 50) << x << "," << y;
            EXPECT_EQ(p[2], 7);
            EXPECT_EQ(p[3], 255);
        }
    }
}

// When the converted surface cannot be made, the image keeps the surface it
// had. Run in a child whose address space is capped just above what it uses,
// so the 32-bit copy of a big 8-bit image cannot be allocated.
const int kBigSide = 4000;

// Runs in the death test's child and doesn't return: it reports through stderr and the exit code.
// The image is loaded before the cap is set, so only the conversion runs short of memory.
void convertUnderMemoryCap(const std::string& path) {
    CImage image(path);
    SDL_Surface* before = image.getSurface();
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        // The first number in statm is the process's whole virtual size in pages, the quantity
        // that RLIMIT_AS limits.
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    // Leaves 8 MB of room. The converted copy needs 4000 * 4000 * 4 = 64000000 bytes, so it can't
    // be had, while small allocations such as the exception's text still can.
    const rlimit cap = {used + (8u << 20), used + (8u << 20)};
    setrlimit(RLIMIT_AS, &cap);
    std::string message;
    try {
        image.convertPixelFormat();
    } catch (const CImageLoadException& exception) {
        message = exception.getMessage();
    }
    // The pointer is compared first, and && stops there if the surface was replaced, so a freed
    // surface is not read. The last pixel is then checked for its index 2; rows of 4000 bytes are
    // a multiple of 4 and need no padding, so it lies at 4000 * 4000 - 1.
    const bool kept = image.getSurface() == before && before->w == kBigSide && before->format->BitsPerPixel == 8 &&
                      static_cast<const unsigned char*>(before->pixels)[kBigSide * kBigSide - 1] == 2;
    std::fprintf(stderr, "message=[%s] kept=%d\n", message.c_str(), kept ? 1 : 0);
    // Ends the process at once, without running destructors or exit handlers under the memory cap.
    std::_Exit(kept && message == wrapped("Out of memory") ? 0 : 1);
}

TEST(ImageDeathTest, FailedConversionKeepsTheOldSurface) {
    // In this style gtest starts the test binary afresh for the child and runs this test again up
    // to EXPECT_EXIT, so the child writes its own directory and PNG, and threads of the parent
    // don't matter.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CTempDir dir;
    const std::string path = dir.file("big.png");
    writePalettePng(path, kBigSide, kBigSide, kPalette, std::vector<unsigned char>(kBigSide * kBigSide, 2), -1);
    // Both must hold: exit code 0 and a match in the child's stderr. The pattern is a regular
    // expression, so the literal brackets in the message are escaped.
    EXPECT_EXIT(convertUnderMemoryCap(path), testing::ExitedWithCode(0),
                "message=\\[failed to load image \\(\"Out of memory\"\\)\\] kept=1");
}

} // namespace
