// SPDX-License-Identifier: MIT
// Corpus.h - the real-world models that may sit beside the project.
//
// A checkout without ../shared/corpus runs every other test; the cases that
// read the corpus skip themselves.
#ifndef TESSALOOM_TEST_CORPUS_H
#define TESSALOOM_TEST_CORPUS_H

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

inline bool corpusAvailable() {
    struct stat status;
    return ::stat(TESSALOOM_CORPUS_DIR, &status) == 0 && S_ISDIR(status.st_mode);
}

inline bool isCorpusPath(const std::string& path) { return path.rfind(TESSALOOM_CORPUS_DIR, 0) == 0; }

#define SKIP_WITHOUT_CORPUS()                                                            \
    do {                                                                                 \
        if (!corpusAvailable()) GTEST_SKIP() << "no corpus at " << TESSALOOM_CORPUS_DIR; \
    } while (0)

#endif
