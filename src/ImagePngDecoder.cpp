// SPDX-License-Identifier: MIT
#include "ImagePngDecoder.h"

#include "ImageDecoderLog.h"
#include "Image.h"
#include "ImageSource.h"

#include "SdlFunctions.h"
#include "PngFunctions.h"

#include <algorithm>
#include <csetjmp>
#include <vector>

namespace {

// Screens a PNG's chunk structure and decodes the file through libpng into an SDL surface.
// walkPngChunks hops from chunk head to chunk head and rewinds the source; decodePng creates the
// libpng structs and a state object that the callbacks reach through libpng's user pointers, and
// readPng does the decoding. An error raised in a callback or in libpng goes through onError,
// which stores the text and jumps back into readPng, so decodePng cleans up in one place.
std::uint32_t bigEndian32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// What one decode shares with libpng's callbacks. It lives in the caller of
// the function that calls setjmp, so nothing of it is lost on the jump.
struct SPngState {
    SImageDecoding* decoding;
    png_structp png;
    png_infop info;
    std::string error;
    // Null until readPng creates it. decodePng frees it after a failure and otherwise hands it to
    // its caller.
    SDL_Surface* surface;
    std::vector<png_bytep> rows;
};

// libpng takes a return as a full read, so a short one has to end in png_error, which does not
// come back.
void readFromSource(png_structp png, png_bytep data, png_size_t length) {
    SPngState* state = static_cast<SPngState*>(png_get_io_ptr(png));
    const std::size_t got = state->decoding->source.read(data, length);
    if (got != length) {
        png_error(png, state->decoding->source.expired() ? "decoding time limit passed"
                                                         : "file ends before its image data is complete");
    }
}

void onError(png_structp png, png_const_charp text) {
    SPngState* state = static_cast<SPngState*>(png_get_error_ptr(png));
    // The temporary strings are gone by the end of this statement; the jump below would skip their
    // destructors.
    state->error = std::string("PNG: ") + (text != nullptr ? text : "unknown error");
    png_longjmp(png, 1);
}

void onWarning(png_structp png, png_const_charp text) {
    SPngState* state = static_cast<SPngState*>(png_get_error_ptr(png));
    state->decoding->log.warn(text != nullptr ? text : "");
}

// A row of many pixels can inflate from a few bytes: the deadline is asked
// after every row as well as on every read.
void afterRow(png_structp png, png_uint_32, int) {
    SPngState* state = static_cast<SPngState*>(png_get_error_ptr(png));
    if (state->decoding->source.pastDeadline()) png_error(png, "decoding time limit passed");
}

// The decode itself, between setjmp and whatever libpng jumps back from.
// Only trivially destructible locals live here.
bool readPng(SPngState& state) {
    // An error in a later libpng call lands here a second time with a nonzero value, so this
    // stands before the first call that can fail.
    if (setjmp(png_jmpbuf(state.png))) return false;
    png_structp png = state.png;
    png_infop info = state.info;
    png_set_read_fn(png, &state, readFromSource);
    png_set_read_status_fn(png, afterRow);
    png_set_user_limits(png, CImage::MAX_SIDE, CImage::MAX_SIDE);
    // Real files often carry an sRGB profile libpng knows as slightly
    // wrong; its check costs time and only ever warns.
    png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);
    // An empty string means the size is accepted. A refusal returns without a jump, and decodePng
    // cleans up just the same.
    state.error = state.decoding->refuseSize(width, height);
    if (!state.error.empty()) return false;

    png_set_scale_16(png);
    // Gives 1-, 2- and 4-bit pixels a byte each with their values unchanged, as palette indices
    // need.
    png_set_packing(png);
    int colourKey = -1;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        if (colourType == PNG_COLOR_TYPE_PALETTE) {
            png_bytep alpha = nullptr;
            int count = 0;
            png_get_tRNS(png, info, &alpha, &count, nullptr);
            // One fully transparent entry among opaque ones is a colour key;
            // anything else needs an alpha channel.
            int transparent = -1;
            // Alphas 255, 0, 255 give key 1. Alphas 0, 0 or a single 128 clear keyed. If all are
            // 255, keyed stays true with transparent at -1, so no key is set and the palette is
            // kept.
            bool keyed = true;
            for (int i = 0; i < count && keyed; ++i) {
                if (alpha[i] == 0 && transparent < 0)
                    transparent = i;
                else if (alpha[i] != 255)
                    keyed = false;
            }
            if (keyed)
                colourKey = transparent;
            else
                png_set_expand(png);
        } else {
            png_set_tRNS_to_alpha(png);
            // Grey plus alpha would be two channels, 16 bits a pixel, which the layout check below
            // rejects.
            if (colourType == PNG_COLOR_TYPE_GRAY) png_set_gray_to_rgb(png);
        }
    }
    // Scales the values to the full range, so that they index the grey ramp: 2-bit 0, 1, 2, 3
    // become 0, 85, 170, 255.
    if (colourType == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
    if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    // Transformations have to be requested before this call. After it the getters describe the
    // converted rows, while colourType still describes the file.
    png_read_update_info(png, info);

    const int channels = png_get_channels(png, info);
    const int outputType = png_get_color_type(png, info);
    const int bits = png_get_bit_depth(png, info) * channels;
    Uint32 red = 0, green = 0, blue = 0, alphaMask = 0;
    // SDL masks apply to the pixel read as an integer, so red, the first byte in memory, is the
    // lowest byte on little-endian machines and the highest of the pixel's 3 or 4 bytes on
    // big-endian ones. Surfaces of 8 bits keep zero masks.
    if (outputType != PNG_COLOR_TYPE_PALETTE && outputType != PNG_COLOR_TYPE_GRAY) {
        red = SDL_BYTEORDER == SDL_LIL_ENDIAN ? 0x000000FF : (channels == 4 ? 0xFF000000 : 0x00FF0000);
        green = SDL_BYTEORDER == SDL_LIL_ENDIAN ? 0x0000FF00 : (channels == 4 ? 0x00FF0000 : 0x0000FF00);
        blue = SDL_BYTEORDER == SDL_LIL_ENDIAN ? 0x00FF0000 : (channels == 4 ? 0x0000FF00 : 0x000000FF);
        alphaMask = channels == 4 ? (SDL_BYTEORDER == SDL_LIL_ENDIAN ? 0xFF000000 : 0x000000FF) : 0;
    }
    if (bits != 8 && bits != 24 && bits != 32) png_error(png, "unexpected pixel layout after decoding");
    // Stored in the state at once, so that a jump from any later error still leaves decodePng the
    // surface to free.
    state.surface = SDL_CreateRGBSurface(SDL_SWSURFACE, static_cast<int>(width), static_cast<int>(height), bits, red,
                                         green, blue, alphaMask);
    if (state.surface == nullptr) png_error(png, "out of memory for the pixels");
    if (bits == 8) {
        SDL_Color palette[256] = {};
        if (outputType == PNG_COLOR_TYPE_GRAY) {
            for (int i = 0; i < 256; ++i) palette[i].r = palette[i].g = palette[i].b = static_cast<Uint8>(i);
        } else {
            png_colorp entries = nullptr;
            int count = 0;
            // Entries the file does not define stay black.
            if (png_get_PLTE(png, info, &entries, &count) == 0) count = 0;
            for (int i = 0; i < std::min(count, 256); ++i) {
                palette[i].r = entries[i].red;
                palette[i].g = entries[i].green;
                palette[i].b = entries[i].blue;
            }
        }
        SDL_SetColors(state.surface, palette, 0, 256);
    }
    // On an 8-bit surface the key is the palette index itself.
    if (colourKey >= 0) SDL_SetColorKey(state.surface, SDL_SRCCOLORKEY, static_cast<Uint32>(colourKey));

    state.rows.resize(height);
    // Rows are spaced by the pitch, since SDL may pad them: three 24-bit pixels take 9 bytes, but
    // the next row starts at 12.
    for (png_uint_32 row = 0; row < height; ++row)
        state.rows[row] = static_cast<png_bytep>(state.surface->pixels) + std::size_t(row) * state.surface->pitch;
    png_read_image(png, state.rows.data());
    // What follows the image data (text, time, the end chunk) is not read:
    // a file cut after its pixels still shows them.
    return true;
}

} // namespace

std::string walkPngChunks(SImageDecoding& decoding) {
    CImageSource& source = decoding.source;
    const std::int64_t size = source.size();
    std::int64_t offset = 8; // after the signature
    bool imageData = false;
    bool ended = false;
    std::string reason;
    while (offset < size) {
        unsigned char head[8];
        source.seek(offset);
        if (offset + 8 > size || source.read(head, sizeof head) != sizeof head) {
            // A read stopped by the deadline says nothing about the file, so reason stays empty
            // and the caller has to ask expired().
            if (source.expired()) break;
            reason = "PNG chunk at byte " + std::to_string(offset) + " runs past the end of the file";
            break;
        }
        const std::int64_t length = bigEndian32(head);
        // Length, type, data, checksum; lengths past 2^31 - 1 are not PNG.
        if (length > 0x7FFFFFFF || offset + 12 + length > size) {
            reason = "PNG chunk at byte " + std::to_string(offset) + " runs past the end of the file";
            break;
        }
        if (!std::all_of(head + 4, head + 8, isLetter)) {
            reason = "PNG chunk at byte " + std::to_string(offset) + " has no valid type";
            break;
        }
        if (std::equal(head + 4, head + 8, "IDAT")) imageData = true;
        if (std::equal(head + 4, head + 8, "IEND")) {
            ended = true;
            break;
        }
        // An IHDR at 8 with 13 bytes of data puts the next head at 33.
        offset += 12 + length;
    }
    // A reason found in the walk is kept, being more exact than this one.
    if (reason.empty() && !imageData && !source.expired())
        reason = ended ? "PNG file has no image data" : "PNG file ends before its image data";
    source.seek(0);
    return reason;
}

SDL_Surface* decodePng(SImageDecoding& decoding, std::string& error) {
    SPngState state;
    state.decoding = &decoding;
    state.surface = nullptr;
    // Returns null also when the libpng loaded does not match the headers' version.
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
    state.info = state.png != nullptr ? png_create_info_struct(state.png) : nullptr;
    if (state.info == nullptr) {
        if (state.png != nullptr) png_destroy_read_struct(&state.png, nullptr, nullptr);
        error = "PNG: out of memory for the decoder";
        return nullptr;
    }
    const bool done = readPng(state);
    // Runs after success and failure alike; the surface does not belong to libpng and survives it.
    png_destroy_read_struct(&state.png, &state.info, nullptr);
    if (!done) {
        if (state.surface != nullptr) SDL_FreeSurface(state.surface);
        error = state.error.empty() ? "PNG: cannot be decoded" : state.error;
        return nullptr;
    }
    return state.surface;
}
