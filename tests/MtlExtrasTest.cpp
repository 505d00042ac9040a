// SPDX-License-Identifier: MIT
// The statements kept beside the material table: what each statement and
// each texture option leaves in SMaterialExtras, that map_Kd and the other
// maps split options from names alike, real libraries of the corpus, and
// hostile values.
#include "Corpus.h"
#include "MtlTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Joins count values with commas and no blanks, so an emission of 1, 0.5, 0 becomes "1,0.5,0". A
// count of 0 gives an empty string. The expected texts in the cases below rely on this exact form.
std::string formatValues(const float* values, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + formatFloat(values[i]);
    return text;
}

// The options that differ from the defaults, e.g. "-s=2,3,1 -clamp=on".
std::string describeOptions(const STextureOptions& o) {
    // A default-constructed object is the yardstick, so the numbers and switches are compared with
    // whatever STextureOptions itself starts with. An option written with its default value
    // therefore prints nothing, just like one that was not written.
    const STextureOptions d;
    std::string text;
    // Each part goes in with a blank before it, so a non-empty result starts with a blank;
    // describeMap cuts it off again with substr(1).
    auto add = [&text](const std::string& part) { text += " " + part; };
    // One differing component prints all three. "-s 2 3" leaves the third scale at its default and
    // shows as "-s=2,3,1".
    auto triple = [&](const char* label, const float* v, const float* byDefault) {
        if (v[0] != byDefault[0] || v[1] != byDefault[1] || v[2] != byDefault[2])
            add(std::string(label) + "=" + formatValues(v, 3));
    };
    // Prints the value held, not just that it differs: a clamp switched on reads "-clamp=on", a
    // blend switched off reads "-blendu=off".
    auto onOff = [&](const char* label, bool v, bool byDefault) {
        if (v != byDefault) add(std::string(label) + "=" + (v ? "on" : "off"));
    };
    triple("-s", o.scale, d.scale);
    triple("-o", o.offset, d.offset);
    triple("-t", o.turbulence, d.turbulence);
    onOff("-clamp", o.clamp, d.clamp);
    onOff("-blendu", o.blendU, d.blendU);
    onOff("-blendv", o.blendV, d.blendV);
    onOff("-cc", o.colourCorrection, d.colourCorrection);
    if (o.bumpMultiplier != d.bumpMultiplier) add("-bm=" + formatFloat(o.bumpMultiplier));
    if (o.boost != d.boost) add("-boost=" + formatFloat(o.boost));
    // Base and gain belong to the one option -mm, so a change in either prints the pair, as in
    // "-mm=0,2".
    if (o.rangeBase != d.rangeBase || o.rangeGain != d.rangeGain)
        add("-mm=" + formatFloat(o.rangeBase) + "," + formatFloat(o.rangeGain));
    if (o.resolution != d.resolution) add("-texres=" + formatFloat(o.resolution));
    if (o.channel != d.channel) add(std::string("-imfchan=") + o.channel);
    // Type and colour space are tested for being empty rather than against the default object.
    if (!o.type.empty()) add("-type=" + o.type);
    if (!o.colourSpace.empty()) add("-colorspace=" + o.colourSpace);
    return text;
}

// Gives " label=file[options]" with a leading blank, or an empty string when there is neither a
// file nor a changed option. Options without a file still show, as "map_d=[-s=2,2,2]", so that a
// case can tell them from a statement that left nothing.
std::string describeMap(const char* label, const STextureMap& map, const std::string& dir) {
    const std::string options = describeOptions(map.options);
    if (!map.present() && options.empty()) return "";
    std::string file = map.file;
    // Swaps a leading directory for "<dir>", because a temporary directory's path cannot be
    // written into an expected text. The slash after it stays: "/x/a.png" with dir "/x" becomes
    // "<dir>/a.png". An empty dir has to be ruled out first, since it would match the start of any
    // name.
    if (!dir.empty() && file.compare(0, dir.size(), dir) == 0) file = "<dir>" + file.substr(dir.size());
    return std::string(" ") + label + "=" + file + (options.empty() ? "" : "[" + options.substr(1) + "]");
}

// What an entry holds beyond the defaults, e.g. "d=0.5 Ke=1,0,0 map_d=<dir>/a.png[-bm=2]".
std::string describeExtras(const SMaterialExtras& e, const std::string& dir) {
    std::string text;
    // The has flags decide what is printed, not the values. A library that states "Ke 0 0 0" thus
    // shows "Ke=0,0,0", while one without the statement shows nothing.
    if (e.hasDissolve) text += " d=" + formatFloat(e.dissolve);
    if (e.hasEmission) text += " Ke=" + formatValues(e.emission, 3);
    if (e.hasIllum) text += " illum=" + std::to_string(e.illum);
    if (e.hasRefractionIndex) text += " Ni=" + formatFloat(e.refractionIndex);
    if (e.hasRoughness) text += " Pr=" + formatFloat(e.roughness);
    if (e.hasMetallic) text += " Pm=" + formatFloat(e.metallic);
    text += describeMap("map_Kd", e.diffuseMap, dir);
    text += describeMap("map_d", e.alphaMap, dir);
    text += describeMap("map_Ke", e.emissionMap, dir);
    text += describeMap("map_Ks", e.specularMap, dir);
    text += describeMap("map_Ns", e.shininessMap, dir);
    // bump, map_Bump and norm share one map field, and the flag tells which kind was stored. Only
    // one label can appear, so "norm n.png" followed by "map_Bump b.png" must read
    // "bump=<dir>/b.png".
    text += describeMap(e.bumpIsNormalMap ? "norm" : "bump", e.bumpMap, dir);
    text += describeMap("map_Pr", e.roughnessMap, dir);
    text += describeMap("map_Pm", e.metallicMap, dir);
    // Drops the first blank. The test for an empty text is needed because substr(1) on an empty
    // string throws std::out_of_range.
    return text.empty() ? text : text.substr(1);
}

// One run of KeepsStatement. The name becomes part of the test's name, so it must be unique and
// hold nothing but letters, digits and underscores, as GoogleTest requires.
struct SExtrasCase {
    std::string name;
    std::string statements; // after "newmtl m\n"
    std::string extras;     // describeExtras of m
};

// GoogleTest prints a parameter through this operator when a case fails. It must stay in the same
// namespace as SExtrasCase to be found.
std::ostream& operator<<(std::ostream& out, const SExtrasCase& c) { return out << c.name; }

// The expected texts follow the print order of describeExtras and describeOptions, not the order
// in the statement: "-colorspace linear -bm 0.5" is expected as "-bm=0.5 -colorspace=linear". A
// change of order in either function means editing these strings.
std::vector<SExtrasCase> extrasCases() {
    return {
        {"Nothing", "Kd 1 0 0\n", ""},
        // Transparency: d, Tr = 1 - d, the later one wins; kept as written.
        {"Dissolve", "d 0.25\n", "d=0.25"},
        {"Transparency", "Tr 0.25\n", "d=0.75"},
        {"DissolveThenTransparency", "d 0.25\nTr 0.1\n", "d=0.9"},
        {"TransparencyThenDissolve", "Tr 0.1\nd 0.25\n", "d=0.25"},
        {"DissolveHalo", "d -halo 0.5\n", "d=0.5"},
        {"DissolveOutOfRangeKept", "d 7\n", "d=7"},
        {"DissolveWithComment", "d 0.5 # half\n", "d=0.5"},
        {"DissolveWithoutValue", "d\n", ""},
        {"DissolveNotANumber", "d x\n", ""},
        {"DissolveGluedIsOtherKeyword", "d0.5\ndissolve 0.5\n", ""},
        // Emission, illumination model, refraction, the extension's PBR values.
        {"Emission", "Ke 1 0.5 0\n", "Ke=1,0.5,0"},
        {"EmissionGrey", "Ke 0.5\n", "Ke=0.5,0.5,0.5"},
        {"EmissionSpectralNotKept", "Ke spectral e.rfl\n", ""},
        {"Illum", "illum 7\n", "illum=7"},
        {"RefractionIndex", "Ni 1.45\n", "Ni=1.45"},
        {"Roughness", "Pr 0.3\n", "Pr=0.3"},
        {"Metallic", "Pm 1\n", "Pm=1"},
        // Maps: every one, with its file joined to the library's directory.
        {"AlphaMap", "map_d a.png\n", "map_d=<dir>/a.png"},
        {"EmissionMap", "map_Ke e.png\n", "map_Ke=<dir>/e.png"},
        {"SpecularMap", "map_Ks s.png\n", "map_Ks=<dir>/s.png"},
        {"ShininessMap", "map_Ns n.png\n", "map_Ns=<dir>/n.png"},
        {"BumpMap", "map_Bump b.png\n", "bump=<dir>/b.png"},
        {"BumpMapSmallB", "map_bump b.png\n", "bump=<dir>/b.png"},
        {"BumpKeyword", "bump b.png\n", "bump=<dir>/b.png"},
        {"NormKeyword", "norm n.png\n", "norm=<dir>/n.png"},
        {"BumpAfterNormWins", "norm n.png\nmap_Bump b.png\n", "bump=<dir>/b.png"},
        {"RoughnessMap", "map_Pr r.png\n", "map_Pr=<dir>/r.png"},
        {"MetallicMap", "map_Pm m.png\n", "map_Pm=<dir>/m.png"},
        {"DiffuseMap", "map_Kd k.png\n", "map_Kd=<dir>/k.png"},
        {"SecondMapReplacesOptions", "map_Kd -s 2 2 k.png\nmap_Kd k.png\n", "map_Kd=<dir>/k.png"},
        {"MapNameWithBlank", "map_Ks my spec.png\n", "map_Ks=<dir>/my spec.png"},
        {"MapNameThenComment", "map_d a.png # alpha\n", "map_d=<dir>/a.png"},
        {"MapWithoutName", "map_d\n", ""},
        {"BackslashNameResolved", "map_d sub\\a.png\n", "map_d=<dir>/sub\\a.png"},
        // Every option, on map_Kd (read by the grammar) and on another map.
        {"Scale", "map_Kd -s 2 3 k.png\n", "map_Kd=<dir>/k.png[-s=2,3,1]"},
        {"ScaleOne", "map_Kd -s 2 k.png\n", "map_Kd=<dir>/k.png[-s=2,1,1]"},
        {"Offset", "map_Kd -o 0.1 0.2 0.3 k.png\n", "map_Kd=<dir>/k.png[-o=0.1,0.2,0.3]"},
        {"Turbulence", "map_Ks -t 1 2 3 s.png\n", "map_Ks=<dir>/s.png[-t=1,2,3]"},
        {"Clamp", "map_Kd -clamp on k.png\n", "map_Kd=<dir>/k.png[-clamp=on]"},
        {"BlendOff", "map_d -blendu off -blendv off a.png\n", "map_d=<dir>/a.png[-blendu=off -blendv=off]"},
        {"ColourCorrection", "map_Ks -cc on s.png\n", "map_Ks=<dir>/s.png[-cc=on]"},
        {"BumpMultiplier", "map_Bump -bm 0.2 b.png\n", "bump=<dir>/b.png[-bm=0.2]"},
        {"BumpMultiplierAfterName", "map_Bump b.png -bm 0.2\n", "bump=<dir>/b.png -bm 0.2"},
        {"Boost", "map_Kd -boost 2 k.png\n", "map_Kd=<dir>/k.png[-boost=2]"},
        {"Range", "map_Ke -mm 0.1 0.9 e.png\n", "map_Ke=<dir>/e.png[-mm=0.1,0.9]"},
        {"Resolution", "map_Kd -texres 512 k.png\n", "map_Kd=<dir>/k.png[-texres=512]"},
        {"Channel", "map_d -imfchan m a.png\n", "map_d=<dir>/a.png[-imfchan=m]"},
        {"Type", "map_Kd -type sphere k.png\n", "map_Kd=<dir>/k.png[-type=sphere]"},
        {"ColourSpaceOnDiffuse", "map_Kd -colorspace sRGB tex.jpg\n", "map_Kd=<dir>/tex.jpg[-colorspace=sRGB]"},
        {"ColourSpaceOnNormalMap", "norm -colorspace linear -bm 0.5 n.png\n",
         "norm=<dir>/n.png[-bm=0.5 -colorspace=linear]"},
        {"AllOptions",
         "map_Pr -s 2 2 2 -o 1 1 1 -t 1 1 1 -clamp on -blendu off -blendv off -cc on -bm 3 -boost 1 -mm 0 2 "
         "-texres 64 -imfchan r -type cube_top -colorspace sRGB r.png\n",
         "map_Pr=<dir>/r.png[-s=2,2,2 -o=1,1,1 -t=1,1,1 -clamp=on -blendu=off -blendv=off -cc=on -bm=3 -boost=1 "
         "-mm=0,2 -texres=64 -imfchan=r -type=cube_top -colorspace=sRGB]"},
        // Options written wrongly never reach the name, and never take the
        // last word.
        {"OptionWithoutValue", "map_Bump -bm b.png\n", "bump=<dir>/b.png"},
        {"OptionWithTooFewNumbers", "map_Kd -mm 1 k.png\n", "map_Kd=<dir>/k.png"},
        {"LoneOptionIsName", "map_d -bm\n", "map_d=<dir>/-bm"},
        {"OptionsWithoutFile", "map_d -s 2 2 2\n", "map_d=[-s=2,2,2]"},
        {"ColourSpaceWithoutFile", "map_Kd -colorspace sRGB\n", "map_Kd=<dir>/sRGB"},
        {"NameLikeAnOption", "map_Ks -orange.png\n", "map_Ks=<dir>/-orange.png"},
    };
}

// Holds no state; it ties the parameter type to the TEST_P below.
class MtlExtras : public testing::TestWithParam<SExtrasCase> {};

TEST_P(MtlExtras, KeepsStatement) {
    const SExtrasCase& c = GetParam();
    CTempDir dir;
    // The newmtl line opens the entry m that the statements then fill. Every statement text brings
    // its own closing newline.
    const std::string path = dir.write("lib.mtl", "newmtl m\n" + c.statements);
    std::map<std::string, SMaterial> table;
    std::map<std::string, SMaterialExtras> extras;
    ASSERT_NO_THROW(CMtlParser::parse(table, extras, path));
    // Must come before extras["m"] is used, because operator[] would insert a default entry and
    // hide that the parser made none. An entry is expected even where the statements leave nothing
    // in it.
    ASSERT_EQ(extras.count("m"), 1u);
    EXPECT_EQ(describeExtras(extras["m"], dir.path()), c.extras);
    // The diffuse map's file is the specified texture file (which is the
    // directory for a map_Kd without a name).
    if (extras["m"].diffuseMap.present()) {
        EXPECT_EQ(extras["m"].diffuseMap.file, table["m"].textureFile);
    }
}

// The lambda puts the case's name in place of a running number, giving for example
// Mtl/MtlExtras.KeepsStatement/Dissolve.
INSTANTIATE_TEST_SUITE_P(Mtl, MtlExtras, testing::ValuesIn(extrasCases()),
                         [](const testing::TestParamInfo<SExtrasCase>& info) { return info.param.name; });

// map_Kd's options are matched by the grammar, the other maps' by the
// extras reader: both must split a text into the same options and name.
TEST(MtlExtrasSplit, DiffuseAndOtherMapsSplitAlike) {
    // No expected split is written down: the test asks for agreement between the two readers. A
    // new odd argument can be added here without working out its result first.
    const std::vector<std::string> arguments = {
        "k.png",
        "-s 1 2 3 4 k.png",
        "-o 1 2 k.png",
        "-s 1 1 1",
        "-s 1",
        "-s",
        "-s\t2 k.png",
        "-bm 1e",
        "-clamp on",
        "-clamp onx k.png",
        "-clamp yes k.png",
        "-imfchan q k.png",
        "-imfchan rr k.png",
        "-type t.png",
        "-type a b c.png",
        "-texres 1 -t 1 k.png",
        "-t -texres 2 k.png",
        "-bm -bm -bm k.png",
        "-mm 1 2 3 k.png",
        "-mm 1 -s 2 k.png",
        "-s 1 #c",
        "-bm #c k.png",
        "a  b  c.png  ",
        "-s 1\v2.png",
        "-s 1 2\vk.png",
        "-colorspace\vsRGB k.png",
        "-o 1e5 -o 1e-5 k.png",
        "-s 0e400 k.png",
        "-s .5 5. k.png",
        "-s + k.png",
        "-s 1x k.png",
        "-boost 99999999999999999999999 k.png",
        "-",
    };
    for (const std::string& text : arguments) {
        CTempDir dir;
        // Both statements carry the same text in the same material, so a difference in the outcome
        // can come only from the keyword.
        const std::string path = dir.write("lib.mtl", "newmtl m\nmap_Kd " + text + "\nmap_Ks " + text + "\n");
        std::map<std::string, SMaterial> table;
        std::map<std::string, SMaterialExtras> extras;
        try {
            CMtlParser::parse(table, extras, path);
        } catch (const CException&) {
            // A rest after \v may begin no statement: then the two are not compared.
            continue;
        }
        const SMaterialExtras& e = extras["m"];
        EXPECT_EQ(e.specularMap.file, e.diffuseMap.file) << text;
        EXPECT_EQ(describeOptions(e.specularMap.options), describeOptions(e.diffuseMap.options)) << text;
        if (e.diffuseMap.present()) {
            EXPECT_EQ(e.diffuseMap.file, table["m"].textureFile) << text;
        }
    }
}

// The table keeps a dissolve as written, such as 7, and the ForDrawing functions bring it into
// range. This checks that second step, through the parser for opacity and on a hand-filled entry
// for emission.
TEST(MtlExtrasValues, ForDrawingAreInRange) {
    struct SCase {
        const char* statement;
        // What opacityForDrawing must return. "Tr 3" means d = 1 - 3 = -2, which is raised to 0;
        // "Tr -1" means d = 2, which is lowered to 1. A material without d or Tr is opaque.
        float opacity;
    } cases[] = {{"d 0.5", 0.5f},   {"d 7", 1.0f},     {"d -2", 0.0f},     {"Tr 3", 0.0f},    {"Tr -1", 1.0f},
                 {"d 0e400", 1.0f}, {"d 1e400", 1.0f}, {"Tr 1e400", 0.0f}, {"Kd 1 1 1", 1.0f}};
    for (const SCase& c : cases) {
        CTempDir dir;
        const std::string path = dir.write("lib.mtl", std::string("newmtl m\n") + c.statement + "\n");
        std::map<std::string, SMaterial> table;
        std::map<std::string, SMaterialExtras> extras;
        ASSERT_NO_THROW(CMtlParser::parse(table, extras, path));
        // Exact comparison works here because 0, 0.5 and 1 have exact float values.
        EXPECT_EQ(extras["m"].opacityForDrawing(), c.opacity) << c.statement;
    }
    SMaterialExtras e;
    // The nines show that all four elements are overwritten, even when the material has no
    // emission.
    float rgba[4] = {9, 9, 9, 9};
    e.emissionForDrawing(rgba);
    EXPECT_EQ(formatValues(rgba, 4), "0,0,0,1");
    e.hasEmission = true;
    // NaN compares false with every number, so it needs its own check beside the negative value.
    // Both must come out as 0, while 2 passes unchanged: emission has no upper limit of 1 here.
    // Alpha is 1 either way.
    e.emission[0] = std::nanf("");
    e.emission[1] = -1.0f;
    e.emission[2] = 2.0f;
    e.emissionForDrawing(rgba);
    EXPECT_EQ(formatValues(rgba, 4), "0,0,2,1");
}

// A second library of the same name updates the entry in place, as the
// material table's entries are: what it does not set stays.
TEST(MtlExtrasTable, LaterLibraryUpdatesInPlace) {
    // The three libraries share this directory and the two maps, so each parse starts from what
    // the previous one left.
    CTempDir dir;
    std::map<std::string, SMaterial> table;
    std::map<std::string, SMaterialExtras> extras;
    CMtlParser::parse(table, extras, dir.write("a.mtl", "newmtl m\nd 0.5\nmap_d a.png\nnewmtl n\nKe 1 1 1\n"));
    // Names only m: d goes from 0.5 to 0.25, Ke is added and map_d from the first library stays.
    // The entry n must not change.
    CMtlParser::parse(table, extras, dir.write("b.mtl", "newmtl m\nKe 0 1 0\nd 0.25\n"));
    EXPECT_EQ(describeExtras(extras["m"], dir.path()), "d=0.25 Ke=0,1,0 map_d=<dir>/a.png");
    EXPECT_EQ(describeExtras(extras["n"], dir.path()), "Ke=1,1,1");
    // A rejected library keeps what it stored before the failure, like the table.
    EXPECT_THROW(CMtlParser::parse(table, extras, dir.write("c.mtl", "newmtl n\nPr 0.5\nKd 1 1\n")),
                 CParseErrorException);
    // Pr stands before the faulty Kd, which has two numbers, so 0.5 has already been stored when
    // the parser throws. Ke still comes from the first library.
    EXPECT_EQ(describeExtras(extras["n"], dir.path()), "Ke=1,1,1 Pr=0.5");
}

TEST(MtlExtrasCorpus, RealLibraries) {
    SKIP_WITHOUT_CORPUS();
    struct SCase {
        const char* library;
        const char* material;
        const char* extras;
    } cases[] = {
        {"cesium-box-texture-options/box-texture-options.mtl", "Material",
         "d=0.9 Ke=0.1,0.1,0.1 illum=2 Ni=1 map_Kd=<dir>/diffuse.png map_Ke=<dir>/emission.jpg "
         "map_Ks=<dir>/specular.jpeg map_Ns=<dir>/shininess.png bump=<dir>/bump.png[-bm=0.2]"},
        {"learnwgpu-hdr/cobble_sphere.mtl", "Material",
         "d=1 Ke=0,0,0 illum=2 Ni=1.45 map_Kd=<dir>/cobble-diffuse.png bump=<dir>/cobble-normal.png"},
        // MeshLab writes Tr 1 for an opaque material; read as the format
        // defines it, that is fully transparent.
        {"fuze-meshlab/fuze.obj.mtl", "a-super-duper-material", "d=0 illum=2 map_Kd=<dir>/fuze uv.jpg"},
        {"tinyobj-edge/texture-filename-with-whitespace.mtl", "red", "bump=<dir>/bump 01.png[-bm=2]"},
        {"learnwgpu-models/cube.mtl", "Material.001",
         "d=1 Ke=0,0,0 illum=2 Ni=1.45 map_Kd=<dir>/cube-diffuse.jpg bump=<dir>/cube-normal.png"},
    };
    for (const SCase& c : cases) {
        const std::string path = std::string(TESSALOOM_CORPUS_DIR) + "/" + c.library;
        // The library's directory without its closing slash, the form describeMap expects: for
        // "fuze-meshlab/fuze.obj.mtl" it ends in "fuze-meshlab".
        const std::string dir = path.substr(0, path.rfind('/'));
        std::map<std::string, SMaterial> table;
        std::map<std::string, SMaterialExtras> extras;
        ASSERT_NO_THROW(CMtlParser::parse(table, extras, path)) << c.library;
        ASSERT_EQ(extras.count(c.material), 1u) << c.library;
        EXPECT_EQ(describeExtras(extras[c.material], dir), c.extras) << c.library;
        // The specified table is the one read without the extras.
        std::map<std::string, SMaterial> alone;
        // Reads the same file through the overload without extras; collecting them must not alter
        // the material table.
        CMtlParser::parse(alone, path);
        EXPECT_EQ(describeTable(table, dir), describeTable(alone, dir)) << c.library;
    }
}

// One library holds all the hostile lines, so a single parse must survive them together, and a bad
// value in one statement must not spoil the others.
TEST(MtlExtrasHostile, ManyOptionsLongLinesAndMissingValues) {
    CTempDir dir;
    std::string manyOptions;
    // Makes 1,200,000 characters of options. They are used for map_Kd and for map_d, so that both
    // the grammar and the extras reader meet them; a reader recursing once per option would go
    // 200000 levels deep. The repeated value is the same, leaving a single "-bm=2".
    for (int i = 0; i < 200000; ++i) manyOptions += "-bm 2 ";
    std::string manyBare;
    // Here -s is never followed by a number, so the scale must stay at its default and s.png must
    // still be found as the name.
    for (int i = 0; i < 200000; ++i) manyBare += "-s ";
    std::string manyNumbers = "-imfchan";
    for (int i = 0; i < 200000; ++i) manyNumbers += " 1";
    // The Pr value has 300 digits before its point, which a double can hold but a float cannot.
    // The statements after it are a number beyond int, a lone minus sign, and keywords without a
    // value or a name.
    const std::string text = "newmtl m\nmap_Kd " + manyOptions + "k.png\nmap_d " + manyOptions + "a.png\nmap_Ks " +
                             manyBare + "s.png\nmap_Ns " + manyNumbers + " n.png\n" + "Ke " + std::string(100000, '9') +
                             "\nPr " + std::string(300, '9') + "." + std::string(400, '9') +
                             "\nillum 1e30\nNi -\nPm\nmap_Ke\nnorm -bm\n";
    const std::string path = dir.write("lib.mtl", text);
    std::map<std::string, SMaterial> table;
    std::map<std::string, SMaterialExtras> extras;
    ASSERT_NO_THROW(CMtlParser::parse(table, extras, path));
    const SMaterialExtras& e = extras["m"];
    EXPECT_EQ(describeMap("map_Kd", e.diffuseMap, dir.path()), " map_Kd=<dir>/k.png[-bm=2]");
    EXPECT_EQ(describeMap("map_d", e.alphaMap, dir.path()), " map_d=<dir>/a.png[-bm=2]");
    EXPECT_EQ(describeMap("map_Ks", e.specularMap, dir.path()), " map_Ks=<dir>/s.png");
    EXPECT_EQ(describeMap("map_Ns", e.shininessMap, dir.path()), " map_Ns=<dir>/n.png");
    EXPECT_FALSE(e.hasEmission); // a digit run beyond a double is no number
    EXPECT_FALSE(e.hasIllum);    // beyond int
    EXPECT_FALSE(e.hasRefractionIndex);
    EXPECT_FALSE(e.hasMetallic);
    EXPECT_FALSE(e.emissionMap.present());
    // As the last word of the line, -bm is taken as the file name, the same rule as in the case
    // LoneOptionIsName.
    EXPECT_EQ(describeMap("norm", e.bumpMap, dir.path()), " norm=<dir>/-bm");
    EXPECT_EQ(table["m"].textureFile, dir.path() + "/k.png");
}

} // namespace
