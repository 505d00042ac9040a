// SPDX-License-Identifier: MIT
// GenerateObj.cpp - writes the OBJ files that the load benchmark reads.
//
// Every file is a pure function of its name, the seed and the scale: the
// random numbers come from a fixed generator (not <random>'s distributions,
// whose results differ between standard libraries) and numbers are written
// with std::to_chars, which rounds exactly. So two runs on any machine give
// the same bytes, and the timings of different runs read the same input.
//
//   tessaloom-generate-obj --out DIR [--scale S] [--seed N] [--only a,b,...]
//   tessaloom-generate-obj --out DIR --copies N --from FILE.obj
//
// The second form writes DIR/FILE-xN.obj, N copies of a real model one after
// the other in one file (a large real file from a small one): every copy
// after the first has its positive indices shifted past the earlier copies'
// vertices, relative indices stay as they are, and mtllib statements are
// left out (the library is not beside the copy; usemtl stays, as a real
// file has it). Nothing else is touched, line ends included.
//
// At scale 1 the files are:
//   sphere.obj    positions, texture coordinates and normals, v/t/n triangles
//                 (1,000,000 triangles, about 110 MB)
//   grid.obj      a height field, positions only, plain triangles (2,000,000)
//   quads.obj     a torus of v//n quads (750,000)
//   features.obj  CRLF line ends, numbers with exponents, comments, groups,
//                 smoothing groups and usemtl switches over features.mtl
//   ngons.obj     shaped like an exported model: many objects, prisms with
//                 n-gon caps of 3 to 24 corners, mixed corner forms, varying
//                 precision, some relative indices
// The scale multiplies the number of faces (sides of grids by its root).

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;

// splitmix64: tiny, fast, and the same sequence everywhere.
class CRandom {
public:
    explicit CRandom(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double low, double high) { return low + (high - low) * unit(); }
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }

private:
    std::uint64_t m_state;
};

// Buffered writer with the few number formats the files use.
class CObjWriter {
public:
    CObjWriter(const std::string& path, bool crlf) : m_path(path), m_crlf(crlf) {
        m_file = std::fopen(path.c_str(), "wb");
        if (m_file == nullptr) {
            std::perror(path.c_str());
            std::exit(1);
        }
        m_buffer.reserve(kBufferSize + 256);
    }
    ~CObjWriter() { close(); }

    CObjWriter& text(const char* s) {
        m_buffer.append(s);
        return *this;
    }
    CObjWriter& text(const std::string& s) {
        m_buffer.append(s);
        return *this;
    }
    CObjWriter& ch(char c) {
        m_buffer.push_back(c);
        return *this;
    }
    CObjWriter& integer(long long value) {
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        m_buffer.append(digits, result.ptr);
        return *this;
    }
    // Fixed notation with the given number of decimals ("-0.000000" is
    // written as "0.000000", as exporters do).
    CObjWriter& fixed(double value, int decimals) {
        if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0.0;
        char digits[64];
        const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
        m_buffer.append(digits, result.ptr);
        return *this;
    }
    // Scientific notation, e.g. 1.234568e-01.
    CObjWriter& scientific(double value, int decimals) {
        char digits[64];
        const auto result =
            std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific, decimals);
        m_buffer.append(digits, result.ptr);
        return *this;
    }
    CObjWriter& endLine() {
        if (m_crlf) m_buffer.push_back('\r');
        m_buffer.push_back('\n');
        if (m_buffer.size() >= kBufferSize) flush();
        return *this;
    }

    void close() {
        if (m_file == nullptr) return;
        flush();
        if (std::fclose(m_file) != 0) {
            std::perror(m_path.c_str());
            std::exit(1);
        }
        m_file = nullptr;
    }
    // For text written without endLine (lines copied whole).
    void flushIfFull() {
        if (m_buffer.size() >= kBufferSize) flush();
    }

private:
    static const size_t kBufferSize = 1 << 20;

    void flush() {
        if (!m_buffer.empty() && std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) != m_buffer.size()) {
            std::perror(m_path.c_str());
            std::exit(1);
        }
        m_buffer.clear();
    }

    std::string m_path;
    bool m_crlf;
    std::FILE* m_file;
    std::string m_buffer;
};

struct SOptions {
    std::string outDir = ".";
    double scale = 1.0;
    std::uint64_t seed = 1;
    std::vector<std::string> only;
    int copies = 0;
    std::string from;
};

// A side length for about `faces` faces on a square-ish grid, never below 2.
int side(double faces, double aspect) { return std::max(2, static_cast<int>(std::lround(std::sqrt(faces / aspect)))); }

std::uint64_t fileSeed(const SOptions& options, std::uint64_t salt) { return options.seed * 0x100000001B3ull + salt; }

// UV sphere: (stacks + 1) x (slices + 1) vertices with their own texture
// coordinate and normal, two triangles per cell. The radius is jittered a
// little so that neighbouring numbers do not share long digit runs.
void writeSphere(const SOptions& options, const std::string& path) {
    const int stacks = side(1000000.0 * options.scale / 2.0, 2.0);
    const int slices = 2 * stacks;
    CRandom random(fileSeed(options, 1));
    CObjWriter out(path, false);
    out.text("# UV sphere, ").integer(2LL * stacks * slices).text(" triangles").endLine();
    for (int i = 0; i <= stacks; ++i) {
        const double theta = kPi * i / stacks;
        for (int j = 0; j <= slices; ++j) {
            const double phi = 2.0 * kPi * j / slices;
            const double r = 1.0 + random.range(-0.002, 0.002);
            const double nx = std::sin(theta) * std::cos(phi);
            const double ny = std::cos(theta);
            const double nz = std::sin(theta) * std::sin(phi);
            out.text("v ").fixed(r * nx, 6).ch(' ').fixed(r * ny, 6).ch(' ').fixed(r * nz, 6).endLine();
            out.text("vt ")
                .fixed(static_cast<double>(j) / slices, 6)
                .ch(' ')
                .fixed(1.0 - static_cast<double>(i) / stacks, 6)
                .endLine();
            out.text("vn ").fixed(nx, 6).ch(' ').fixed(ny, 6).ch(' ').fixed(nz, 6).endLine();
        }
    }
    auto corner = [&out](long long index) { out.ch(' ').integer(index).ch('/').integer(index).ch('/').integer(index); };
    for (int i = 0; i < stacks; ++i) {
        for (int j = 0; j < slices; ++j) {
            const long long a = 1LL + static_cast<long long>(i) * (slices + 1) + j;
            const long long b = a + (slices + 1);
            out.text("f");
            corner(a);
            corner(b);
            corner(b + 1);
            out.endLine();
            out.text("f");
            corner(a);
            corner(b + 1);
            corner(a + 1);
            out.endLine();
        }
    }
}

// Smooth value noise for the height field: a few octaves of sines with
// random phases.
struct SWaves {
    double phase[8];
    explicit SWaves(CRandom& random) {
        for (double& p : phase) p = random.range(0.0, 2.0 * kPi);
    }
    double height(double x, double z) const {
        return 0.6 * std::sin(0.7 * x + phase[0]) * std::cos(0.5 * z + phase[1]) +
               0.25 * std::sin(2.3 * x + phase[2]) * std::sin(1.9 * z + phase[3]) +
               0.1 * std::cos(5.1 * x + phase[4] + 3.7 * z) + 0.05 * std::sin(11.3 * z + phase[5]);
    }
};

// Height field over an n x n grid of cells, positions only, plain corners.
void writeGrid(const SOptions& options, const std::string& path) {
    const int n = side(2000000.0 * options.scale / 2.0, 1.0);
    CRandom random(fileSeed(options, 2));
    const SWaves waves(random);
    CObjWriter out(path, false);
    out.text("# height field, ").integer(2LL * n * n).text(" triangles").endLine();
    const double extent = 100.0;
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= n; ++j) {
            const double x = -extent + 2.0 * extent * j / n;
            const double z = -extent + 2.0 * extent * i / n;
            const double y = waves.height(x * 0.1, z * 0.1) + random.range(-0.001, 0.001);
            out.text("v ").fixed(x, 6).ch(' ').fixed(y, 6).ch(' ').fixed(z, 6).endLine();
        }
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const long long a = 1LL + static_cast<long long>(i) * (n + 1) + j;
            const long long b = a + (n + 1);
            out.text("f ").integer(a).ch(' ').integer(b).ch(' ').integer(a + 1).endLine();
            out.text("f ").integer(a + 1).ch(' ').integer(b).ch(' ').integer(b + 1).endLine();
        }
    }
}

// Torus of rings x sides quads, corners v//n; the grid wraps both ways so
// every vertex is shared by four quads.
void writeQuads(const SOptions& options, const std::string& path) {
    const int sides = side(750000.0 * options.scale, 4.0 / 3.0);
    const int rings = std::max(3, static_cast<int>(std::lround(sides * 4.0 / 3.0)));
    CRandom random(fileSeed(options, 3));
    CObjWriter out(path, false);
    out.text("# torus, ").integer(static_cast<long long>(rings) * sides).text(" quads").endLine();
    const double major = 3.0;
    const double minor = 1.0;
    for (int i = 0; i < rings; ++i) {
        const double u = 2.0 * kPi * i / rings;
        for (int j = 0; j < sides; ++j) {
            const double v = 2.0 * kPi * j / sides;
            const double r = minor * (1.0 + random.range(-0.001, 0.001));
            const double nx = std::cos(v) * std::cos(u);
            const double ny = std::sin(v);
            const double nz = std::cos(v) * std::sin(u);
            out.text("v ")
                .fixed((major + r * std::cos(v)) * std::cos(u), 6)
                .ch(' ')
                .fixed(r * ny, 6)
                .ch(' ')
                .fixed((major + r * std::cos(v)) * std::sin(u), 6)
                .endLine();
            out.text("vn ").fixed(nx, 6).ch(' ').fixed(ny, 6).ch(' ').fixed(nz, 6).endLine();
        }
    }
    auto index = [sides, rings](int i, int j) { return 1LL + static_cast<long long>(i % rings) * sides + (j % sides); };
    auto corner = [&out](long long k) { out.ch(' ').integer(k).text("//").integer(k); };
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < sides; ++j) {
            out.text("f");
            corner(index(i, j));
            corner(index(i + 1, j));
            corner(index(i + 1, j + 1));
            corner(index(i, j + 1));
            out.endLine();
        }
    }
}

// The material library of features.obj; it keeps to the statements every
// MTL reader knows.
void writeFeaturesMtl(const std::string& path) {
    CObjWriter out(path, true);
    out.text("# four plain materials").endLine();
    const char* names[] = {"stone", "moss", "water", "sand"};
    const double colours[][3] = {{0.5, 0.5, 0.52}, {0.2, 0.55, 0.15}, {0.1, 0.3, 0.8}, {0.85, 0.75, 0.5}};
    for (int k = 0; k < 4; ++k) {
        out.text("newmtl ").text(names[k]).endLine();
        out.text("Ka 0.000000 0.000000 0.000000").endLine();
        out.text("Kd ")
            .fixed(colours[k][0], 6)
            .ch(' ')
            .fixed(colours[k][1], 6)
            .ch(' ')
            .fixed(colours[k][2], 6)
            .endLine();
        out.text("Ks 0.500000 0.500000 0.500000").endLine();
        out.text("Ns 32.000000").endLine();
        out.text("illum 2").endLine();
        out.endLine();
    }
}

// A height field with texture coordinates and normals, in CRLF lines, numbers
// in every exponent form the readers must take (e, E, signed and unsigned
// exponents, no fraction), comment lines and blank lines between statements,
// groups every 2000 faces, smoothing groups and a usemtl switch every 500.
void writeFeatures(const SOptions& options, const std::string& path) {
    const int n = side(500000.0 * options.scale / 2.0, 1.0);
    CRandom random(fileSeed(options, 4));
    const SWaves waves(random);
    CObjWriter out(path, true);
    out.text("# Terrain tile with materials").endLine();
    out.text("#   CRLF lines, exponents, comments, groups").endLine();
    out.endLine();
    out.text("mtllib features.mtl").endLine();
    out.text("o terrain").endLine();

    auto exponentNumber = [&out, &random](double value) {
        switch (random.below(4)) {
        case 0: out.scientific(value, 6); break; // 1.234568e-01
        case 1: {                                // 1.2346E-1 style
            char digits[64];
            auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific, 4);
            for (char* p = digits; p != result.ptr; ++p) {
                if (*p == 'e') *p = 'E';
            }
            // Drop the exponent's "+" and leading zeros: E+01 -> E1.
            std::string s(digits, result.ptr);
            const size_t e = s.find('E');
            std::string mantissa = s.substr(0, e + 1);
            std::string exponent = s.substr(e + 1);
            const bool negative = exponent[0] == '-';
            exponent = exponent.substr(1);
            while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
            out.text(mantissa).text(negative ? "-" : "").text(exponent);
            break;
        }
        case 2: out.fixed(value * 1000.0, 3).text("e-3"); break; // scaled mantissa
        default: out.fixed(value, 6); break;                     // plain
        }
    };

    const double extent = 50.0;
    for (int i = 0; i <= n; ++i) {
        if (i % 64 == 0) out.text("# row ").integer(i).endLine();
        for (int j = 0; j <= n; ++j) {
            const double x = -extent + 2.0 * extent * j / n;
            const double z = -extent + 2.0 * extent * i / n;
            const double y = waves.height(x * 0.2, z * 0.2) * 1e-2;
            out.text("v ");
            exponentNumber(x);
            out.ch(' ');
            exponentNumber(y);
            out.ch(' ');
            exponentNumber(z);
            out.endLine();
        }
    }
    out.endLine();
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= n; ++j) {
            out.text("vt ")
                .scientific(static_cast<double>(j) / n, 5)
                .ch(' ')
                .scientific(static_cast<double>(i) / n, 5)
                .endLine();
        }
    }
    out.endLine();
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= n; ++j) {
            const double x = -extent + 2.0 * extent * j / n;
            const double z = -extent + 2.0 * extent * i / n;
            const double dx = (waves.height((x + 0.01) * 0.2, z * 0.2) - waves.height((x - 0.01) * 0.2, z * 0.2)) * 0.5;
            const double dz = (waves.height(x * 0.2, (z + 0.01) * 0.2) - waves.height(x * 0.2, (z - 0.01) * 0.2)) * 0.5;
            const double length = std::sqrt(dx * dx + 1.0 + dz * dz);
            out.text("vn ")
                .scientific(-dx / length, 4)
                .ch(' ')
                .scientific(1.0 / length, 4)
                .ch(' ')
                .scientific(-dz / length, 4)
                .endLine();
        }
    }

    const char* materials[] = {"stone", "moss", "water", "sand"};
    long long face = 0;
    auto corner = [&out](long long k) { out.ch(' ').integer(k).ch('/').integer(k).ch('/').integer(k); };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            for (int half = 0; half < 2; ++half, ++face) {
                if (face % 2000 == 0) {
                    out.endLine().text("# faces from ").integer(face).endLine();
                    out.text("g tile_").integer(face / 2000).endLine();
                    out.text(face % 4000 == 0 ? "s 1" : "s off").endLine();
                }
                if (face % 500 == 0) out.text("usemtl ").text(materials[(face / 500) % 4]).endLine();
                const long long a = 1LL + static_cast<long long>(i) * (n + 1) + j;
                const long long b = a + (n + 1);
                out.text("f");
                if (half == 0) {
                    corner(a);
                    corner(b);
                    corner(a + 1);
                } else {
                    corner(a + 1);
                    corner(b);
                    corner(b + 1);
                }
                out.endLine();
            }
        }
    }
}

// Many small objects as a modelling program exports them: "o" and "g" per
// object, a material and a smoothing group, vertices then faces. Each object
// is a prism whose caps are n-gons (3 to 24 corners) and whose sides are
// quads in a few segments. Most objects have v/t/n corners, some v//n, some
// positions only; one in sixteen is written with relative indices. The
// precision varies per object, and whole numbers are written without a
// fraction.
void writeNgons(const SOptions& options, const std::string& path) {
    // About 36 faces and 6 kB per object on average.
    const long long objects = std::max(1LL, std::llround(8000.0 * options.scale));
    CRandom random(fileSeed(options, 5));
    CObjWriter out(path, false);
    out.text("# Exported scene").endLine();
    out.text("# ").integer(objects).text(" objects").endLine();
    out.text("mtllib features.mtl").endLine();
    const char* materials[] = {"stone", "moss", "water", "sand"};

    long long vCount = 0;
    long long vtCount = 0;
    long long vnCount = 0;
    for (long long object = 0; object < objects; ++object) {
        const int corners = 3 + random.below(22);
        const int segments = 1 + random.below(4);
        const int decimals = 4 + random.below(3);
        const int form = random.below(8); // 0..5: v/t/n, 6: v//n, 7: v
        const bool hasTex = form <= 5;
        const bool hasNormals = form <= 6;
        const bool relative = random.below(16) == 0;
        const double cx = random.range(-100.0, 100.0);
        const double cy = random.range(-100.0, 100.0);
        const double cz = random.range(-100.0, 100.0);
        const double radius = random.range(0.1, 5.0);
        const double height = random.range(0.1, 10.0);

        out.text("o Part.").integer(object).endLine();
        auto number = [&out, decimals](double value) {
            if (value == std::floor(value) && std::fabs(value) < 1e6) {
                out.integer(static_cast<long long>(value));
            } else {
                out.fixed(value, decimals);
            }
        };
        // Rings of positions: (segments + 1) rings of `corners` positions.
        for (int s = 0; s <= segments; ++s) {
            const double y = cy + height * s / segments;
            for (int k = 0; k < corners; ++k) {
                const double a = 2.0 * kPi * k / corners;
                out.text("v ");
                number(cx + radius * std::cos(a));
                out.ch(' ');
                number(y);
                out.ch(' ');
                number(cz + radius * std::sin(a));
                out.endLine();
            }
        }
        // Texture coordinates: one per ring position (sides) and one per cap
        // corner.
        if (hasTex) {
            for (int s = 0; s <= segments; ++s) {
                for (int k = 0; k < corners; ++k) {
                    out.text("vt ");
                    number(static_cast<double>(k) / corners);
                    out.ch(' ');
                    number(static_cast<double>(s) / segments);
                    out.endLine();
                }
            }
            for (int k = 0; k < corners; ++k) {
                const double a = 2.0 * kPi * k / corners;
                out.text("vt ");
                number(0.5 + 0.5 * std::cos(a));
                out.ch(' ');
                number(0.5 + 0.5 * std::sin(a));
                out.endLine();
            }
        }
        // Normals: one per side direction, then down and up for the caps.
        if (hasNormals) {
            for (int k = 0; k < corners; ++k) {
                const double a = 2.0 * kPi * (k + 0.5) / corners;
                out.text("vn ");
                number(std::cos(a));
                out.text(" 0 ");
                number(std::sin(a));
                out.endLine();
            }
            out.text("vn 0 -1 0").endLine();
            out.text("vn 0 1 0").endLine();
        }
        out.text("g Part.").integer(object).ch('_').text(materials[object % 4]).endLine();
        out.text("usemtl ").text(materials[object % 4]).endLine();
        out.text(object % 3 == 0 ? "s off" : "s 1").endLine();

        const long long vTotal = static_cast<long long>(segments + 1) * corners;
        const long long vtTotal = hasTex ? vTotal + corners : 0;
        const long long vnTotal = hasNormals ? corners + 2 : 0;
        // Absolute 1-based index of local entry `local`, or its relative form.
        auto ref = [relative](long long base, long long total, long long local) {
            return relative ? local - total : base + local + 1;
        };
        auto corner = [&](long long v, long long vt, long long vn) {
            out.ch(' ').integer(ref(vCount, vTotal, v));
            if (hasTex) {
                out.ch('/').integer(ref(vtCount, vtTotal, vt));
                out.ch('/').integer(ref(vnCount, vnTotal, vn));
            } else if (hasNormals) {
                out.text("//").integer(ref(vnCount, vnTotal, vn));
            }
        };
        // Bottom cap (clockwise seen from above), sides, top cap.
        out.text("f");
        for (int k = corners - 1; k >= 0; --k) corner(k, vTotal + k, corners);
        out.endLine();
        for (int s = 0; s < segments; ++s) {
            for (int k = 0; k < corners; ++k) {
                const int k1 = (k + 1) % corners;
                const long long a = static_cast<long long>(s) * corners;
                const long long b = a + corners;
                // The texture seam: the last quad's right edge repeats k = 0.
                out.text("f");
                corner(a + k, a + k, k);
                corner(a + k1, a + k1, k);
                corner(b + k1, b + k1, k);
                corner(b + k, b + k, k);
                out.endLine();
            }
        }
        out.text("f");
        for (int k = 0; k < corners; ++k) {
            corner(static_cast<long long>(segments) * corners + k, vTotal + k, corners + 1);
        }
        out.endLine();
        if (object % 100 == 99) out.text("# end of block ").integer(object / 100).endLine();
        vCount += vTotal;
        vtCount += vtTotal;
        vnCount += vnTotal;
    }
}

// The statement keyword of a line (after leading blanks), and where it ends.
std::string keywordOf(const std::string& line, size_t& end) {
    size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos) begin = line.size();
    end = line.find_first_of(" \t\r", begin);
    if (end == std::string::npos) end = line.size();
    return line.substr(begin, end - begin);
}

// Rewrites the index references of an f, l or p statement's rest: each
// positive number of a corner "v/vt/vn" gets its kind's offset.
std::string shiftedIndices(const std::string& rest, const long long offsets[3]) {
    std::string out;
    out.reserve(rest.size() + 16);
    int slot = 0;
    size_t i = 0;
    while (i < rest.size()) {
        const char c = rest[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            slot = 0;
            out.push_back(c);
            ++i;
        } else if (c == '/') {
            ++slot;
            out.push_back(c);
            ++i;
        } else if (c >= '0' && c <= '9') {
            size_t j = i;
            long long value = 0;
            while (j < rest.size() && rest[j] >= '0' && rest[j] <= '9') value = value * 10 + (rest[j++] - '0');
            out += std::to_string(value + (value > 0 && slot < 3 ? offsets[slot] : 0));
            i = j;
        } else {
            // A sign (relative index) or anything else: copied with the
            // digits after it, which are not shifted.
            size_t j = i + 1;
            while (j < rest.size() && rest[j] >= '0' && rest[j] <= '9') ++j;
            out.append(rest, i, j - i);
            i = j;
        }
    }
    return out;
}

int writeCopies(const SOptions& options) {
    std::FILE* in = std::fopen(options.from.c_str(), "rb");
    if (in == nullptr) {
        std::perror(options.from.c_str());
        return 1;
    }
    std::string text;
    char block[1 << 16];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0) text.append(block, got);
    std::fclose(in);
    if (!text.empty() && text.back() != '\n') text.push_back('\n');

    std::vector<std::string> lines;
    long long declared[3] = {0, 0, 0}; // v, vt, vn in one copy
    for (size_t begin = 0; begin < text.size();) {
        const size_t end = text.find('\n', begin) + 1;
        lines.push_back(text.substr(begin, end - begin));
        begin = end;
        size_t keywordEnd = 0;
        const std::string keyword = keywordOf(lines.back(), keywordEnd);
        if (keyword == "v")
            ++declared[0];
        else if (keyword == "vt")
            ++declared[1];
        else if (keyword == "vn")
            ++declared[2];
    }

    std::string stem = std::filesystem::path(options.from).stem().string();
    const std::string path = options.outDir + "/" + stem + "-x" + std::to_string(options.copies) + ".obj";
    CObjWriter out(path, false);
    // A line ending in a backslash continues its statement on the next one.
    auto continues = [](const std::string& line) {
        size_t end = line.size();
        while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
        return end > 0 && line[end - 1] == '\\';
    };
    for (int copy = 0; copy < options.copies; ++copy) {
        const long long offsets[3] = {declared[0] * copy, declared[1] * copy, declared[2] * copy};
        std::string statement; // the keyword of the statement a continued line belongs to
        bool continued = false;
        for (const std::string& line : lines) {
            size_t keywordEnd = 0;
            if (continued) {
                keywordEnd = 0;
            } else {
                statement = keywordOf(line, keywordEnd);
            }
            continued = continues(line);
            if (statement == "mtllib") continue;
            if (copy > 0 && (statement == "f" || statement == "l" || statement == "p")) {
                out.text(line.substr(0, keywordEnd)).text(shiftedIndices(line.substr(keywordEnd), offsets));
            } else {
                out.text(line);
            }
            out.flushIfFull();
        }
    }
    out.close();
    std::cout << path << "\n";
    return 0;
}

struct SFile {
    const char* name;
    std::function<void(const SOptions&, const std::string&)> write;
};

void usage() {
    std::cerr << "usage: tessaloom-generate-obj --out DIR [--scale S] [--seed N] [--only name,...]\n"
                 "       tessaloom-generate-obj --out DIR --copies N --from FILE.obj\n"
                 "writes sphere.obj grid.obj quads.obj features.obj (+ features.mtl) ngons.obj,\n"
                 "or FILE-xN.obj: N copies of FILE.obj in one file\n";
}

} // namespace

int main(int argc, char** argv) {
    SOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* flag) -> const char* {
            const size_t length = std::strlen(flag);
            if (arg.compare(0, length, flag) != 0) return nullptr;
            if (arg.size() > length && arg[length] == '=') return argv[i] + length + 1;
            if (arg.size() == length && i + 1 < argc) return argv[++i];
            return nullptr;
        };
        if (const char* v = value("--out")) {
            options.outDir = v;
        } else if (const char* v = value("--scale")) {
            options.scale = std::atof(v);
        } else if (const char* v = value("--seed")) {
            options.seed = std::strtoull(v, nullptr, 10);
        } else if (const char* v = value("--copies")) {
            options.copies = std::atoi(v);
        } else if (const char* v = value("--from")) {
            options.from = v;
        } else if (const char* v = value("--only")) {
            std::stringstream names(v);
            std::string name;
            while (std::getline(names, name, ',')) options.only.push_back(name);
        } else {
            usage();
            return 2;
        }
    }
    if (!(options.scale > 0.0) || (options.copies > 0) != !options.from.empty() || options.copies < 0) {
        usage();
        return 2;
    }

    std::error_code error;
    std::filesystem::create_directories(options.outDir, error);
    if (error) {
        std::cerr << options.outDir << ": " << error.message() << "\n";
        return 1;
    }
    if (options.copies > 0) return writeCopies(options);

    const SFile files[] = {
        {"sphere", writeSphere},     {"grid", writeGrid},   {"quads", writeQuads},
        {"features", writeFeatures}, {"ngons", writeNgons},
    };
    for (const SFile& file : files) {
        if (!options.only.empty() &&
            std::find(options.only.begin(), options.only.end(), file.name) == options.only.end()) {
            continue;
        }
        const std::string path = options.outDir + "/" + file.name + ".obj";
        file.write(options, path);
        if (std::string(file.name) == "features" || std::string(file.name) == "ngons") {
            writeFeaturesMtl(options.outDir + "/features.mtl");
        }
        std::cout << path << "\n";
    }
    return 0;
}
