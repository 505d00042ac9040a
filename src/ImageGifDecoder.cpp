// SPDX-License-Identifier: MIT
#include "ImageGifDecoder.h"

#include "ImageSource.h"

#include "SdlFunctions.h"
#include "GifFunctions.h"

#include <memory>

namespace {

// giflib's read callback. UserData is the source that decodeGif hands to DGifOpen; a count below
// the one asked for makes giflib report a read error.
int readFromSource(GifFileType* gif, GifByteType* bytes, int count) {
    // A negative count would become a huge size_t in the cast below.
    if (count <= 0) return 0;
    CImageSource* source = static_cast<CImageSource*>(gif->UserData);
    return static_cast<int>(source->read(bytes, static_cast<std::size_t>(count)));
}

struct SGifCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};

struct SSurfaceFreer {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

// GifErrorString returns null for a code it does not know, and appending null to a std::string is
// undefined.
std::string gifError(int code) {
    const char* text = GifErrorString(code);
    return std::string("GIF: ") + (text != nullptr ? text : "unknown error");
}

// Rows of an interlaced frame come in four passes: every eighth row from 0,
// every eighth from 4, every fourth from 2, every second from 1.
const int kPassStart[4] = {0, 4, 2, 1};
// For a height of 10 the passes fill rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9:
// each row once.
const int kPassStep[4] = {8, 8, 4, 2};

} // namespace

// Walks the records until the first image and returns from there, so later frames are not decoded.
// On success the caller owns the surface and error is left untouched.
SDL_Surface* decodeGif(CImageSource& source, std::uint64_t maxBytes, int maxSide, std::string& error) {
    int code = 0;
    std::unique_ptr<GifFileType, SGifCloser> gif(DGifOpen(&source, readFromSource, &code));
    // Without a handle there is no gif->Error to read, so the reason comes from code.
    if (!gif) {
        error = gifError(code);
        return nullptr;
    }
    // Kept outside the loop because the control block is a record of its own that precedes the
    // image it applies to.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) {
            error = gifError(gif->Error);
            return nullptr;
        }
        if (record == TERMINATE_RECORD_TYPE) {
            error = "GIF: no image in the file";
            return nullptr;
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int function = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &function, &block) == GIF_ERROR) {
                error = gifError(gif->Error);
                return nullptr;
            }
            // block[0] is the length of the sub-block and its data starts at block + 1; a graphic
            // control block carries 4 bytes.
            if (function == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
                GraphicsControlBlock control;
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
            }
            // The remaining sub-blocks have to be consumed up to the null that ends them, or the
            // next record type would be read from the middle of the extension.
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                    error = gifError(gif->Error);
                    return nullptr;
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;

        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
            error = gifError(gif->Error);
            return nullptr;
        }
        const int width = gif->Image.Width;
        const int height = gif->Image.Height;
        if (width <= 0 || height <= 0) {
            error = "GIF: frame of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
            return nullptr;
        }
        // Computed in 64 bits: GIF sides go up to 65535, and 65535 x 65535 x 4 is about 17
        // billion, past 32 bits.
        const std::uint64_t rgbaBytes = std::uint64_t(width) * std::uint64_t(height) * 4;
        if (width > maxSide || height > maxSide || (maxBytes > 0 && rgbaBytes > maxBytes)) {
            error = "GIF: frame of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels is larger than allowed";
            return nullptr;
        }
        const ColorMapObject* colours = gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap;
        if (colours == nullptr || colours->ColorCount <= 0 || colours->Colors == nullptr) {
            error = "GIF: no colour table for the frame";
            return nullptr;
        }
        std::unique_ptr<SDL_Surface, SSurfaceFreer> surface(
            SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 8, 0, 0, 0, 0));
        if (!surface) {
            error = "GIF: out of memory for the pixels";
            return nullptr;
        }
        // An index past the table reads the palette's remaining entries,
        // which SDL keeps at 256 for an 8-bit surface.
        SDL_Color palette[256] = {};
        // With a table of 4 colours, entries 4 to 255 stay zero, so those indices show as black.
        const int count = colours->ColorCount < 256 ? colours->ColorCount : 256;
        for (int i = 0; i < count; ++i) {
            palette[i].r = colours->Colors[i].Red;
            palette[i].g = colours->Colors[i].Green;
            palette[i].b = colours->Colors[i].Blue;
        }
        SDL_SetColors(surface.get(), palette, 0, 256);

        unsigned char* pixels = static_cast<unsigned char*>(surface->pixels);
        const int passes = gif->Image.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const int start = gif->Image.Interlace ? kPassStart[pass] : 0;
            const int step = gif->Image.Interlace ? kPassStep[pass] : 1;
            for (int row = start; row < height; row += step) {
                // Lines arrive in stored order, and row says where each belongs. Rows are pitch
                // bytes apart, which can be more than width because SDL pads them. A failed line
                // drops the whole frame; the surface is freed on return.
                if (DGifGetLine(gif.get(), pixels + static_cast<std::size_t>(row) * surface->pitch, width) ==
                    GIF_ERROR) {
                    error = gifError(gif->Error);
                    return nullptr;
                }
            }
        }
        // Pixels are stored as unchanged palette indices, so the transparent index serves directly
        // as the key.
        if (transparent != NO_TRANSPARENT_COLOR) SDL_SetColorKey(surface.get(), SDL_SRCCOLORKEY, Uint32(transparent));
        return surface.release();
    }
}
