// SPDX-License-Identifier: MIT
// Loads from many threads at once: models with and without material
// libraries, through the exported class, the C entry point and the load in
// pieces (which starts threads of its own). Each load's
// mesh equals the one a single-threaded load gives, and the log holds each
// load's lines together, in one piece. Texture decodes of broken files of
// every format, from many threads, each give the message a decode alone
// gives. Run under ThreadSanitizer by the test
// command's thread stage, which then also proves that nothing the loads
// share is touched without the lock.
#include "Exception.h"
#include "Image.h"
#include "Logger.h"
#include "MeshHandleCell.h"
#include "ObjTestSupport.h"
#include "TempDir.h"
#include "TestImages.h"
#include "reliability/ReliabilitySupport.h"

#include "Tessaloom.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kThreads = 8;
const int kLoadsPerThread = 200;

const char kGeometry[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvt 1 1\nvn 0 0 1\n"
                         "f 1/1/1 2/2/1 3/1/1\nf 2/1/1 4/2/1 3/2/1\n";

// What a load gave, in a form that compares whole.
struct SOutcome {
    std::string mesh;
    std::string material;
    std::string log;
};

std::string describeMaterial(const SMaterial& material) {
    return material.name + " " + numberText(material.diffuse[0]) + " " + numberText(material.diffuse[1]) + " " +
           numberText(material.diffuse[2]) + " " + numberText(material.shininess) + " " + material.textureFile;
}

class ConcurrentLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        CObjMeshParser::m_materialMap.clear();
        const std::string geometry = kGeometry;
        m_dir.write("red.mtl", "# red\nnewmtl red\nKd 1 0 0\nNs 12\n");
        m_dir.write("mats/wood.mtl", "# wood\nnewmtl wood\nKd 0.5 0.25 0\nmap_Kd wood.png\n");
        m_dir.write("bad.mtl", "# rejected\nnewmtl half\nKd 1 0\n");
        m_models = {
            m_dir.write("plain.obj", geometry),
            m_dir.write("red.obj", "mtllib red.mtl\nusemtl red\n" + geometry),
            m_dir.write("textured/model.obj", "mtllib ../mats/wood.mtl\n" + geometry + "usemtl wood\n"),
            m_dir.write("missing.obj", "mtllib none.mtl\n" + geometry),
            m_dir.write("rejected.obj", "mtllib bad.mtl\n" + geometry + "usemtl half\n"),
            // A model and a library at once, naming itself.
            m_dir.write("self.obj",
                        "# both\nnewmtl self\nmtllib self.obj self.obj\nmtllib self.obj\nusemtl self\n" + geometry),
        };
    }
    void TearDown() override { CObjMeshParser::m_materialMap.clear(); }

    enum EWay { THROUGH_CLASS, THROUGH_HANDLE, IN_PIECES, WAY_COUNT };

    // One load, one of three ways.
    static SOutcome load(const std::string& path, int way) {
        SOutcome outcome;
        boost::shared_ptr<CMesh> mesh;
        MeshHandle handle = nullptr;
        if (way == THROUGH_HANDLE) {
            handle = meshCreateFromFile(path.c_str());
            mesh = handle->m_pMesh;
        } else if (way == IN_PIECES) {
            // Pieces of a few lines, read by three threads.
            mesh.reset(new CMesh);
            parseObjInPieces(*mesh, path, 3, 32);
        } else {
            mesh.reset(new CMesh);
            CObjMeshParser::parse(mesh, path);
        }
        outcome.mesh = describeMesh(*mesh);
        outcome.material = describeMaterial(mesh->m_material);
        meshRelease(&handle);
        return outcome;
    }

    CTempDir m_dir;
    std::vector<std::string> m_models;
};

TEST_F(ConcurrentLoadTest, EveryMeshAndLogAsASingleThreadedLoadGivesThem) {
    // The reference: each model loaded alone, with its log.
    std::vector<SOutcome> expected;
    for (const std::string& model : m_models) {
        testing::internal::CaptureStderr();
        SOutcome outcome = load(model, THROUGH_CLASS);
        outcome.log = testing::internal::GetCapturedStderr();
        expected.push_back(outcome);
    }

    std::vector<std::vector<SOutcome>> results(kThreads);
    std::vector<std::vector<int>> which(kThreads);
    std::atomic<int> waiting(kThreads);
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // All start together, so that the loads overlap from the first.
            --waiting;
            while (waiting.load() > 0) std::this_thread::yield();
            for (int i = 0; i < kLoadsPerThread; ++i) {
                const int model = (t + i) % static_cast<int>(m_models.size());
                results[t].push_back(load(m_models[model], (t + i / 7) % WAY_COUNT));
                which[t].push_back(model);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    const std::string log = testing::internal::GetCapturedStderr();

    std::vector<int> loadsOf(m_models.size(), 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(results[t].size(), static_cast<std::size_t>(kLoadsPerThread));
        for (int i = 0; i < kLoadsPerThread; ++i) {
            const int model = which[t][i];
            ++loadsOf[model];
            const SOutcome& got = results[t][i];
            ASSERT_EQ(got.mesh, expected[model].mesh) << m_models[model] << ", thread " << t << ", load " << i;
            ASSERT_EQ(got.material, expected[model].material) << m_models[model] << ", thread " << t << ", load " << i;
        }
    }

    // The log is the loads' logs one after another, each in one piece.
    std::vector<int> logsOf(m_models.size(), 0);
    std::size_t at = 0;
    while (at < log.size()) {
        std::size_t model = 0;
        while (model < expected.size() && log.compare(at, expected[model].log.size(), expected[model].log) != 0)
            ++model;
        ASSERT_LT(model, expected.size()) << "no load's log at byte " << at << ":\n" << log.substr(at, 600);
        ++logsOf[model];
        at += expected[model].log.size();
    }
    EXPECT_EQ(logsOf, loadsOf);
}

// Sixteen threads decode broken files of every format at once, each its own
// files: every message is the one a decode alone gives, never another
// thread's file, cut short or empty (SDL keeps one error text a process).
TEST(ConcurrentTextureDecodes, GiveEachTheirOwnMessage) {
    CLogger& log = CLogger::get();
    const bool enabled = log.m_enabled;
    log.m_enabled = false; // the cut JPEGs warn
    CTempDir dir;
    std::vector<std::string> paths;
    std::vector<std::string> expected;
    const int kThreads = 16;
    for (int t = 0; t < kThreads; ++t) {
        const std::string name = "thread" + std::to_string(t);
        std::string bmp = bmpBytes(4, 4, std::vector<unsigned char>(48, 1));
        bmp[28] = 0x06; // 6 bits a pixel: SDL_image's own text
        std::string tga = tgaBytes(8, 8, 24, std::vector<unsigned char>(8 * 8 * 3, 5));
        tga[2] = 3; // grey of 16 bits a pixel: SDL_image's text
        tga[16] = 16;
        std::string jpeg = noiseJpeg().substr(0, 100);
        std::string png = checkerPng(8, 8);
        png[29] = static_cast<char>(png[29] ^ 0x55);
        for (const auto& file : {std::make_pair(name + ".bmp", bmp), std::make_pair(name + ".tga", tga),
                                 std::make_pair(name + ".jpg", jpeg), std::make_pair(name + ".png", png),
                                 std::make_pair(name + "-missing.png", std::string())}) {
            const std::string path = file.second.empty() ? dir.file(file.first) : dir.write(file.first, file.second);
            paths.push_back(path);
        }
    }
    auto messageOf = [](const std::string& path) -> std::string {
        try {
            CImage image(path);
        } catch (const CImageLoadException& exception) {
            return exception.getMessage();
        }
        return std::string("(decoded)");
    };
    for (const std::string& path : paths) expected.push_back(messageOf(path));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_NE(expected[i], "(decoded)") << paths[i];
        EXPECT_NE(expected[i], "failed to load image (\"\")") << paths[i];
    }
    std::vector<std::string> wrong(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 60; ++round) {
                for (int f = 0; f < 5; ++f) {
                    const std::size_t i = std::size_t(t) * 5 + f;
                    const std::string message = messageOf(paths[i]);
                    if (message != expected[i] && wrong[t].empty()) wrong[t] = message + " for " + paths[i];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    log.m_enabled = enabled;
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], "") << "thread " << t;
}

} // namespace
