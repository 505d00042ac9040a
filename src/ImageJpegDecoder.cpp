// SPDX-License-Identifier: MIT
#include "ImageJpegDecoder.h"

#include "ImageDecoderLog.h"
#include "ImageSource.h"

#include "SdlFunctions.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <memory>
#include <vector>

#include <jerror.h>
#include "JpegFunctions.h"

namespace {

const std::size_t kInputBlock = 16 * 1024;

// What one decode shares with libjpeg's callbacks. It lives in the caller of
// the function that calls setjmp, so nothing of it is lost on the jump.
struct SJpegState {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    jpeg_source_mgr input;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    SImageDecoding* decoding;
    std::unique_ptr<JOCTET[]> buffer;
    std::string error;
    SDL_Surface* surface;
    std::vector<JSAMPLE> cmykRow;
};

SJpegState& stateOf(j_common_ptr info) { return *static_cast<SJpegState*>(info->client_data); }

std::string messageOf(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, text);
    return text;
}

// Ends the decode with the text. Nothing that owns memory may be alive in
// the frames the jump leaves (no temporary string of a caller's expression):
// the text is a plain character string, copied into the state first.
[[noreturn]] void fail(SJpegState& state, const char* text) {
    state.error = std::string("JPEG: ") + text;
    std::longjmp(state.jump, 1);
}

void onError(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, text);
    fail(stateOf(info), text);
}

// libjpeg's default emitter passes on the first warning of a file (and
// counts the rest); the text goes to the log instead of the error stream.
void onMessage(j_common_ptr info) { stateOf(info).decoding->log.warn(messageOf(info)); }

void onProgress(j_common_ptr info) {
    SJpegState& state = stateOf(info);
    if (state.decoding->source.pastDeadline()) fail(state, "decoding time limit passed");
    if (state.info.input_scan_number > kMaxJpegScans) fail(state, "more than 1000 scans");
}

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

// At the end of the file (or past the deadline) libjpeg gets an end marker,
// as its own file source does: a scan cut short is finished with zeros,
// after one warning.
boolean fillInput(j_decompress_ptr info) {
    SJpegState& state = stateOf(reinterpret_cast<j_common_ptr>(info));
    std::size_t got = state.decoding->source.read(state.buffer.get(), kInputBlock);
    if (got == 0) {
        WARNMS(info, JWRN_JPEG_EOF);
        state.buffer[0] = 0xFF;
        state.buffer[1] = JPEG_EOI;
        got = 2;
    }
    info->src->next_input_byte = state.buffer.get();
    info->src->bytes_in_buffer = got;
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* input = info->src;
    const std::size_t skip = static_cast<std::size_t>(count);
    if (skip <= input->bytes_in_buffer) {
        input->next_input_byte += skip;
        input->bytes_in_buffer -= skip;
        return;
    }
    CImageSource& source = stateOf(reinterpret_cast<j_common_ptr>(info)).decoding->source;
    source.seek(source.position() + static_cast<std::int64_t>(skip - input->bytes_in_buffer));
    input->bytes_in_buffer = 0;
}

// One row of C, M, Y, K to R, G, B. Adobe's programs store the values
// inverted (255 is no ink) and say so with their marker; others store ink.
void convertCmykRow(const JSAMPLE* cmyk, unsigned char* rgb, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned ink = inverted ? cmyk[c] : 255u - cmyk[c];
            rgb[c] = static_cast<unsigned char>((ink * k + 127) / 255);
        }
    }
}

// The decode itself, between setjmp and whatever libjpeg jumps back from.
// Only trivially destructible locals live here.
bool readJpeg(SJpegState& state) {
    if (setjmp(state.jump)) return false;
    jpeg_decompress_struct& info = state.info;
    jpeg_read_header(&info, TRUE);
    state.error = state.decoding->refuseSize(info.image_width, info.image_height);
    if (!state.error.empty()) return false;
    // A file of several scans (progressive) keeps its coefficients for the
    // whole image, 2 bytes a sample: at most 8 bytes a pixel for four
    // channels, twice the RGBA size the check above admitted. libjpeg's own
    // allocations are capped a little above that, should a file find a way
    // past the arithmetic.
    const std::uint64_t limit = state.decoding->memoryLimit;
    if (limit > 0) info.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(3 * limit, 0x7FFFFFFF));

    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    info.quantize_colors = FALSE;
    jpeg_calc_output_dimensions(&info);
    const Uint32 red = SDL_BYTEORDER == SDL_LIL_ENDIAN ? 0x0000FF : 0xFF0000;
    const Uint32 blue = SDL_BYTEORDER == SDL_LIL_ENDIAN ? 0xFF0000 : 0x0000FF;
    state.surface = SDL_CreateRGBSurface(SDL_SWSURFACE, static_cast<int>(info.output_width),
                                         static_cast<int>(info.output_height), 24, red, 0x00FF00, blue, 0);
    if (state.surface == nullptr) fail(state, "out of memory for the pixels");
    if (cmyk) state.cmykRow.resize(std::size_t(info.output_width) * 4);

    jpeg_start_decompress(&info);
    if (info.output_components != (cmyk ? 4 : 3)) fail(state, "unexpected output components");
    const bool inverted = info.saw_Adobe_marker != 0;
    while (info.output_scanline < info.output_height) {
        unsigned char* row = static_cast<unsigned char*>(state.surface->pixels) +
                             std::size_t(info.output_scanline) * state.surface->pitch;
        JSAMPROW target = cmyk ? state.cmykRow.data() : row;
        if (jpeg_read_scanlines(&info, &target, 1) != 1) fail(state, "no more scanlines");
        if (cmyk) convertCmykRow(state.cmykRow.data(), row, info.output_width, inverted);
    }
    // The rest of the file (its end marker, anything after it) is not read.
    return true;
}

} // namespace

SDL_Surface* decodeJpeg(SImageDecoding& decoding, std::string& error) {
    std::unique_ptr<SJpegState> state(new SJpegState());
    state->decoding = &decoding;
    state->surface = nullptr;
    state->buffer.reset(new JOCTET[kInputBlock]);
    jpeg_decompress_struct& info = state->info;
    info.err = jpeg_std_error(&state->errors);
    state->errors.error_exit = onError;
    state->errors.output_message = onMessage;
    info.client_data = state.get();
    if (setjmp(state->jump)) { // only jpeg_create_decompress can jump here
        jpeg_destroy_decompress(&info);
        error = state->error;
        return nullptr;
    }
    jpeg_create_decompress(&info);
    state->input.init_source = initSource;
    state->input.fill_input_buffer = fillInput;
    state->input.skip_input_data = skipInput;
    state->input.resync_to_restart = jpeg_resync_to_restart;
    state->input.term_source = termSource;
    state->input.next_input_byte = nullptr;
    state->input.bytes_in_buffer = 0;
    info.src = &state->input;
    state->progress.progress_monitor = onProgress;
    info.progress = &state->progress;

    const bool done = readJpeg(*state);
    jpeg_destroy_decompress(&info);
    if (!done) {
        if (state->surface != nullptr) SDL_FreeSurface(state->surface);
        error = state->error.empty() ? "JPEG: cannot be decoded" : state->error;
        return nullptr;
    }
    return state->surface;
}
