// SPDX-License-Identifier: MIT
// ImageDecoderLog.h - what an image decoder says about the file it decodes, on
// its way to the library's log.
//
// libpng and libjpeg would write their warnings to the standard error stream
// (past a host's switched-off log and the programs' --quiet); here each goes
// to CLogger as one line naming the file, and nowhere when the log is off.
// A file can make a decoder warn once per chunk or scan, so one decode
// writes at most kMaxLines of them and then one line with the count of the
// rest. Errors are not logged here: they end the decode and become the text
// of its CImageLoadException.
#ifndef TESSALOOM_IMAGEDECODERLOG_H
#define TESSALOOM_IMAGEDECODERLOG_H

#include <cstdint>
#include <functional>
#include <string>

class CImageSource;

class CImageDecoderLog {
public:
    // format names the decoder in each line: "PNG", "JPEG".
    CImageDecoderLog(const std::string& path, const char* format);
    // Writes the count of the lines that were not shown, if any.
    ~CImageDecoderLog();
    CImageDecoderLog(const CImageDecoderLog&) = delete;
    CImageDecoderLog& operator=(const CImageDecoderLog&) = delete;

    void warn(const std::string& text);

    static const int kMaxLines = 8;

private:
    void write(const std::string& line) const;

    std::string m_path;
    const char* m_format;
    std::uint64_t m_warnings;
};

// What a decoder is given besides its bytes: the log for its warnings, and
// the check of the size it finds in the file's own header against the
// side and memory limits (the refusal's text, or empty when the size may be
// decoded).
struct SImageDecoding {
    CImageSource& source;
    CImageDecoderLog& log;
    std::function<std::string(std::int64_t width, std::int64_t height)> refuseSize;
    std::uint64_t memoryLimit; // 0: none
};

#endif
