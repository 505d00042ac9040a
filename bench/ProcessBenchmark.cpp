// ProcessBenchmark.cpp - whole-process load times, as a user feels them.
//
// Runs the one-load programs (LoadOnce.h: start, load one file, free, exit)
// of every loader on every file, many rounds, and reports per file and loader
// the median wall-clock time from fork to exit with its spread, the CPU time,
// and the peak resident set of the process (from wait4). Tessaloom runs three
// ways: one thread on one CPU, two threads on two CPUs, and all CPUs
// (TESSALOOM_LOAD_THREADS = 1, 2, 0; the CPUs are given with the affinity
// mask, as taskset gives them). The single-threaded peers run on the same one
// CPU as Tessaloom's single thread.
//
//   tessaloom-process-benchmark --bin=DIR --data=DIR [--files=a.obj,b.obj]
//       [--runs=N] [--cpus=A,B] [--nice=N] [--summary=DIR] [--fast-obj-sphere-ms=T]
//       [--fast-obj-sphere-share=S]
//       [--threads=4,8] [--before=PROGRAM]
//
// --bin holds the load-once-* programs. Rounds are interleaved: each round
// runs every file once with every loader, in a shuffled order, so that other
// work on the machine falls on all of them alike, and the ratios are taken
// within a round (paired) before their median. Before each round the one and
// two CPUs with the least other work over the last 100 ms are chosen, unless
// --cpus fixes them. A first round, not counted, warms the page cache and
// the programs' libraries. One run of every loader with --counts checks that
// all of them read the same counts as Tessaloom's single thread, and gives
// the mesh size that the memory limit is computed from.
//
// --threads=4,8 adds Tessaloom with 4 threads on 4 CPUs and 8 on 8: how the
// time goes with the number of threads.
//
// --before=PROGRAM adds another build of load-once-tessaloom, run like the
// one thread, and the paired ratio of the two: a change's before and after.
//
// --nice=N runs the runner, and with it every program, at niceness N (for
// example -10, so that other work on a shared machine yields to the loads;
// kept as it is where the system does not allow it).
//
// --summary writes process.md (the tables, and the status of the load
// targets), process-times.dat (medians, for the chart) and process-runs.tsv
// (every run). --fast-obj-sphere-ms is fast_obj's single-threaded time on
// sphere.obj, which the all-CPUs target is judged against (fast_obj is not
// run here). A time quoted from another machine says little on a slower or
// faster one, so --fast-obj-sphere-share gives fast_obj's time as a share of
// tinyobjloader's, both measured side by side where it was quoted; the target
// is then judged a second time against that share of tinyobjloader's time
// in each round of this run.

#include "BenchSupport.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kThreadsVariable[] = "TESSALOOM_LOAD_THREADS";

struct SVariant {
    std::string title;   // column heading
    std::string brief;   // in ratio headings
    std::string program; // the load-once program
    int threads;         // TESSALOOM_LOAD_THREADS, or -1 for a peer (variable removed)
    int cpus;            // CPUs in the affinity mask; 0 for all the runner has
    bool sweep = false;  // one of Tessaloom's thread settings (not the peers, not --before)
};

struct SRun {
    bool ok = false;
    double wallMs = 0.0;
    double cpuMs = 0.0; // user + system
    double peakMB = 0.0;
    long minorFaults = 0;
};

struct SFile {
    std::string path;
    std::string name;
    double sizeMB = 0.0;
};

struct SCounts {
    bool ok = false;
    long long values[6] = {0, 0, 0, 0, 0, -1}; // v vt vn faces corners meshBytes
};

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// The quartile q (0.25, 0.75) by linear interpolation between order statistics.
double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const double position = q * static_cast<double>(values.size() - 1);
    const size_t below = static_cast<size_t>(position);
    const size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (position - static_cast<double>(below)) * (values[above] - values[below]);
}

std::vector<int> allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    return cpus;
}

// Busy and total jiffies of every CPU, from /proc/stat.
std::map<int, std::pair<double, double>> cpuTimes() {
    std::map<int, std::pair<double, double>> times;
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line)) {
        if (line.compare(0, 3, "cpu") != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
        std::istringstream fields(line.substr(3));
        int cpu = 0;
        fields >> cpu;
        double total = 0.0;
        double idle = 0.0;
        double value = 0.0;
        for (int k = 0; fields >> value; ++k) {
            total += value;
            if (k == 3 || k == 4) idle += value; // idle, iowait
        }
        times[cpu] = {total - idle, total};
    }
    return times;
}

// The allowed CPUs sorted by how busy other work kept them over `window`,
// idlest first; busyCpus gets the machine's load over it in CPUs.
std::vector<int> cpusByIdleness(const std::vector<int>& allowed, std::chrono::milliseconds window, double& busyCpus) {
    const auto before = cpuTimes();
    std::this_thread::sleep_for(window);
    const auto after = cpuTimes();
    std::vector<std::pair<double, int>> busy;
    busyCpus = 0.0;
    for (const auto& entry : after) {
        const auto old = before.find(entry.first);
        if (old == before.end()) continue;
        const double total = entry.second.second - old->second.second;
        const double fraction = total > 0.0 ? (entry.second.first - old->second.first) / total : 0.0;
        busyCpus += fraction;
        if (std::find(allowed.begin(), allowed.end(), entry.first) != allowed.end()) busy.push_back({fraction, entry.first});
    }
    std::stable_sort(busy.begin(), busy.end(),
                     [](const std::pair<double, int>& a, const std::pair<double, int>& b) { return a.first < b.first; });
    std::vector<int> order;
    for (const auto& entry : busy) order.push_back(entry.second);
    return order.empty() ? allowed : order;
}

// Runs one program on one file as its own process; with output, its stdout
// is captured there (and the run is a cross-check, not a measurement).
SRun runOnce(const SVariant& variant, const SFile& file, const std::vector<int>& cpus, std::string* output) {
    SRun run;
    int pipeFds[2] = {-1, -1};
    if (output != nullptr && ::pipe(pipeFds) != 0) return run;
    std::cout.flush();
    std::cerr.flush();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return run;
    if (pid == 0) {
        if (!cpus.empty()) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu : cpus) CPU_SET(cpu, &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(126);
        }
        if (variant.threads >= 0)
            ::setenv(kThreadsVariable, std::to_string(variant.threads).c_str(), 1);
        else
            ::unsetenv(kThreadsVariable);
        const int null = ::open("/dev/null", O_WRONLY);
        if (output != nullptr) {
            ::close(pipeFds[0]);
            ::dup2(pipeFds[1], STDOUT_FILENO);
        } else if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
        }
        if (null >= 0) ::dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(variant.program.c_str()));
        argv.push_back(const_cast<char*>(file.path.c_str()));
        if (output != nullptr) argv.push_back(const_cast<char*>("--counts"));
        argv.push_back(nullptr);
        ::execv(variant.program.c_str(), argv.data());
        ::_exit(127);
    }
    if (output != nullptr) {
        ::close(pipeFds[1]);
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) output->append(buffer, static_cast<size_t>(got));
        ::close(pipeFds[0]);
    }
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    if (::wait4(pid, &status, 0, &usage) != pid) return run;
    const auto end = std::chrono::steady_clock::now();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.wallMs = std::chrono::duration<double, std::milli>(end - start).count();
    auto ms = [](const struct timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    run.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    run.peakMB = static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6; // the kernel reports kB
    run.minorFaults = usage.ru_minflt;
    return run;
}

SCounts readCounts(const std::string& output) {
    SCounts counts;
    std::istringstream in(output);
    std::string word;
    if (!(in >> word) || word != "counts") return counts;
    for (long long& value : counts.values) {
        if (!(in >> value)) return counts;
    }
    counts.ok = true;
    return counts;
}

std::string countsText(const SCounts& counts) {
    std::ostringstream text;
    text << counts.values[0] << " v, " << counts.values[1] << " vt, " << counts.values[2] << " vn, "
         << counts.values[3] << " faces, " << counts.values[4] << " corners";
    return text.str();
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::vector<SFile> collectFiles(const CBenchOptions& options) {
    std::vector<std::string> names;
    std::stringstream list(options.get("files", "sphere.obj,grid.obj,quads.obj"));
    std::string name;
    while (std::getline(list, name, ',')) {
        if (!name.empty()) names.push_back(name);
    }
    const std::string dir = options.get("data", ".");
    std::vector<SFile> files;
    for (const std::string& entry : names) {
        SFile file;
        file.path = entry.find('/') == std::string::npos ? dir + "/" + entry : entry;
        file.name = file.path.substr(file.path.rfind('/') + 1);
        struct stat status;
        if (::stat(file.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            std::cerr << "no such file: " << file.path << "\n";
            continue;
        }
        file.sizeMB = static_cast<double>(status.st_size) / 1e6;
        files.push_back(file);
    }
    return files;
}

// The variants in column order: Tessaloom with 1 thread (the reference of
// the cross-check), 2 CPUs, the thread counts of --threads (that many
// threads on that many CPUs) and all CPUs, then the peers, and last, with
// --before only, another build of load-once-tessaloom (one thread), to
// compare a change with what it changes.
struct SVariantIndex {
    int one = 0;
    int two = 1;
    int all = -1;
    int tinyobj = -1;
    int assimp = -1;
    int before = -1;
};

std::vector<SVariant> makeVariants(const std::string& bin, const std::vector<int>& extraThreads,
                                   const std::string& before, SVariantIndex& index) {
    const std::string ours = bin + "/load-once-tessaloom";
    std::vector<SVariant> variants = {
        {"Tessaloom, 1 thread", "1 thread", ours, 1, 1, true},
        {"Tessaloom, 2 CPUs", "2 CPUs", ours, 2, 2, true},
    };
    for (int threads : extraThreads) {
        const std::string count = std::to_string(threads) + " CPUs";
        variants.push_back({"Tessaloom, " + count, count, ours, threads, threads, true});
    }
    index.all = static_cast<int>(variants.size());
    variants.push_back({"Tessaloom, all CPUs", "all CPUs", ours, 0, 0, true});
    index.tinyobj = static_cast<int>(variants.size());
    variants.push_back({"tinyobjloader", "tinyobjloader", bin + "/load-once-tinyobjloader", -1, 1, false});
    index.assimp = static_cast<int>(variants.size());
    variants.push_back({"assimp", "assimp", bin + "/load-once-assimp", -1, 1, false});
    if (!before.empty()) {
        index.before = static_cast<int>(variants.size());
        variants.push_back({"Tessaloom before, 1 thread", "before", before, 1, 1, false});
    }
    return variants;
}

// runs[file][variant][round]
using CRuns = std::vector<std::vector<std::vector<SRun>>>;

std::vector<double> field(const std::vector<SRun>& runs, double SRun::*member) {
    std::vector<double> values;
    for (const SRun& run : runs) {
        if (run.ok) values.push_back(run.*member);
    }
    return values;
}

// The ratio a / b within each round, where both ran.
std::vector<double> pairedRatios(const std::vector<SRun>& a, const std::vector<SRun>& b) {
    std::vector<double> ratios;
    for (size_t round = 0; round < a.size() && round < b.size(); ++round) {
        if (a[round].ok && b[round].ok && b[round].wallMs > 0.0) ratios.push_back(a[round].wallMs / b[round].wallMs);
    }
    return ratios;
}

std::string timeCell(const std::vector<SRun>& runs) {
    const std::vector<double> times = field(runs, &SRun::wallMs);
    if (times.empty()) return "-";
    return fixedText(median(times), 0) + " (" + fixedText(quantile(times, 0.25), 0) + "–" +
           fixedText(quantile(times, 0.75), 0) + ")";
}

std::string ratioCell(const std::vector<double>& ratios) {
    if (ratios.empty()) return "-";
    return fixedText(median(ratios), 2) + "x (" + fixedText(quantile(ratios, 0.25), 2) + "–" +
           fixedText(quantile(ratios, 0.75), 2) + ")";
}

struct SReport {
    std::string markdown;
    std::string gnuplot;
};

SReport summarize(const std::vector<SFile>& files, const std::vector<SVariant>& variants, const SVariantIndex& index,
                  const CRuns& runs,
                  const std::vector<std::vector<double>>& baselineMB, const std::vector<SCounts>& meshCounts,
                  double fastObjSphereMs, double fastObjSphereShare) {
    std::ostringstream md;
    md << "| file | size (MB) |";
    for (const SVariant& variant : variants) md << " " << variant.title << " (ms) |";
    md << "\n|---|---:|";
    for (size_t k = 0; k < variants.size(); ++k) md << "---:|";
    md << "\n";
    for (size_t f = 0; f < files.size(); ++f) {
        md << "| " << files[f].name << " | " << fixedText(files[f].sizeMB, 1) << " |";
        for (size_t v = 0; v < variants.size(); ++v) md << " " << timeCell(runs[f][v]) << " |";
        md << "\n";
    }

    // Ratios of Tessaloom's time to each peer's, paired within a round, one
    // table per peer; the first also compares the thread settings.
    std::vector<int> ours;
    for (size_t v = 0; v < variants.size(); ++v) {
        if (variants[v].sweep) ours.push_back(static_cast<int>(v));
    }
    for (int peer : {index.tinyobj, index.assimp}) {
        const bool first = peer == index.tinyobj;
        md << "\nTessaloom's time divided by " << variants[peer].title
           << "'s, per round, median (interquartile range); below 1 means Tessaloom is faster:\n\n| file |";
        for (int v : ours) md << " " << variants[v].brief << " |";
        if (first) md << " 2 CPUs / 1 thread |" << (index.before >= 0 ? " 1 thread / before |" : "");
        md << "\n|---|";
        const size_t columns = ours.size() + (first ? 1 + (index.before >= 0 ? 1 : 0) : 0);
        for (size_t k = 0; k < columns; ++k) md << "---:|";
        md << "\n";
        for (size_t f = 0; f < files.size(); ++f) {
            md << "| " << files[f].name << " |";
            for (int v : ours) md << " " << ratioCell(pairedRatios(runs[f][v], runs[f][peer])) << " |";
            if (first) {
                md << " " << ratioCell(pairedRatios(runs[f][index.two], runs[f][index.one])) << " |";
                if (index.before >= 0)
                    md << " " << ratioCell(pairedRatios(runs[f][index.one], runs[f][index.before])) << " |";
            }
            md << "\n";
        }
    }

    md << "\nCPU time (user + system) of the whole process, median, ms:\n\n| file |";
    for (const SVariant& variant : variants) md << " " << variant.title << " |";
    md << "\n|---|";
    for (size_t k = 0; k < variants.size(); ++k) md << "---:|";
    md << "\n";
    for (size_t f = 0; f < files.size(); ++f) {
        md << "| " << files[f].name << " |";
        for (size_t v = 0; v < variants.size(); ++v) {
            const std::vector<double> cpu = field(runs[f][v], &SRun::cpuMs);
            md << " " << (cpu.empty() ? std::string("-") : fixedText(median(cpu), 0)) << " |";
        }
        md << "\n";
    }

    // Memory: the process's peak resident set, and its growth over the same
    // program loading a one-triangle file (libraries, start-up heap).
    md << "\nPeak resident set of the whole process (median), MB; in brackets its growth over the same program\n"
          "loading a one-triangle file. The limit is 1.3 x (file size + Tessaloom's mesh, `getByteSize()`):\n\n"
          "| file | size | mesh | limit |";
    for (const SVariant& variant : variants) md << " " << variant.title << " |";
    md << " Tessaloom growth / limit (worst) |\n|---|---:|---:|---:|";
    for (size_t k = 0; k < variants.size(); ++k) md << "---:|";
    md << "---:|\n";
    std::vector<double> worstMemory(files.size(), 0.0);
    for (size_t f = 0; f < files.size(); ++f) {
        const bool haveMesh = meshCounts[f].ok && meshCounts[f].values[5] >= 0;
        const double meshMB = haveMesh ? static_cast<double>(meshCounts[f].values[5]) / 1e6 : 0.0;
        const double limitMB = 1.3 * (files[f].sizeMB + meshMB);
        md << "| " << files[f].name << " | " << fixedText(files[f].sizeMB, 1) << " | "
           << (haveMesh ? fixedText(meshMB, 1) : "-") << " | " << (haveMesh ? fixedText(limitMB, 1) : "-") << " |";
        for (size_t v = 0; v < variants.size(); ++v) {
            const std::vector<double> peaks = field(runs[f][v], &SRun::peakMB);
            if (peaks.empty()) {
                md << " - |";
                continue;
            }
            const double peak = median(peaks);
            const double growth = peak - baselineMB[f][v];
            md << " " << fixedText(peak, 1) << " (" << fixedText(growth, 1) << ") |";
            if (variants[v].sweep && haveMesh) worstMemory[f] = std::max(worstMemory[f], growth / limitMB);
        }
        md << " " << (haveMesh ? fixedText(worstMemory[f], 2) : "-") << " |\n";
    }

    // The load targets, judged from the figures above.
    auto find = [&files](const std::string& name) -> int {
        for (size_t f = 0; f < files.size(); ++f) {
            if (files[f].name == name) return static_cast<int>(f);
        }
        return -1;
    };
    auto verdict = [](bool met) { return met ? std::string("met") : std::string("**not met**"); };
    auto ratio = [&runs](int f, int a, int b) { return median(pairedRatios(runs[f][a], runs[f][b])); };
    // One row: the paired ratio of variant a to variant b on each of the
    // files present among names (every file when names is empty), met when
    // each is at most limit.
    auto ratioTarget = [&](const std::string& target, std::vector<std::string> names, int a, int b, double limit) {
        if (names.empty())
            for (const SFile& file : files) names.push_back(file.name);
        std::string figures;
        bool met = true;
        bool any = false;
        for (const std::string& name : names) {
            const int f = find(name);
            if (f < 0) continue;
            const double r = ratio(f, a, b);
            figures += (figures.empty() ? "" : ", ") + name + " " + fixedText(r, 2) + "x";
            met = met && r <= limit;
            any = true;
        }
        if (any) md << "| " << target << " | " << figures << " | " << verdict(met) << " |\n";
    };
    md << "\n| target | figures | status |\n|---|---|---|\n";
    ratioTarget("all CPUs: at most 0.25x tinyobjloader's time on each file", {}, index.all, index.tinyobj, 0.25);
    const int sphere = find("sphere.obj");
    if (sphere >= 0 && fastObjSphereMs > 0.0) {
        const double ms = median(field(runs[sphere][index.all], &SRun::wallMs));
        md << "| all CPUs: at most 1.1x fast_obj's single-threaded time on sphere.obj (" << fixedText(fastObjSphereMs, 0)
           << " ms, quoted, not run here) | " << fixedText(ms, 0) << " ms = " << fixedText(ms / fastObjSphereMs, 2)
           << "x | " << verdict(ms <= 1.1 * fastObjSphereMs) << " |\n";
    }
    if (sphere >= 0 && fastObjSphereShare > 0.0) {
        const double r = ratio(sphere, index.all, index.tinyobj);
        const double tinyMs = median(field(runs[sphere][index.tinyobj], &SRun::wallMs));
        md << "| all CPUs: at most 1.1x fast_obj's single-threaded time on sphere.obj, taken as "
           << fixedText(fastObjSphereShare, 3) << "x of tinyobjloader's (their ratio where fast_obj's time was quoted; "
           << "here about " << fixedText(fastObjSphereShare * tinyMs, 0) << " ms) | " << fixedText(r, 2)
           << "x of tinyobjloader's time = " << fixedText(r / fastObjSphereShare, 2) << "x | "
           << verdict(r <= 1.1 * fastObjSphereShare) << " |\n";
    }
    ratioTarget("1 thread: at most 0.40x tinyobjloader's time on sphere.obj and quads.obj", {"sphere.obj", "quads.obj"},
                index.one, index.tinyobj, 0.40);
    ratioTarget("2 CPUs never slower than 1 thread (time ratio at most 1)", {}, index.two, index.one, 1.0);
    {
        std::string figures;
        bool met = !files.empty();
        for (size_t f = 0; f < files.size(); ++f) {
            figures += (figures.empty() ? "" : ", ") + files[f].name + " " + fixedText(worstMemory[f], 2);
            met = met && meshCounts[f].ok && worstMemory[f] <= 1.0;
        }
        md << "| peak memory at most 1.3 x (file + mesh), every thread setting (growth / limit) | " << figures
           << " | " << verdict(met) << " |\n";
    }

    std::ostringstream data;
    data << "# columns " << variants.size() + 1 << "\nfile";
    for (const SVariant& variant : variants) data << " \"" << variant.title << "\"";
    data << "\n";
    for (size_t f = 0; f < files.size(); ++f) {
        data << "\"" << files[f].name << " (" << fixedText(files[f].sizeMB, 0) << " MB)\"";
        for (size_t v = 0; v < variants.size(); ++v) {
            const std::vector<double> times = field(runs[f][v], &SRun::wallMs);
            data << " " << (times.empty() ? std::string("NaN") : fixedText(median(times), 3));
        }
        data << "\n";
    }
    return {md.str(), data.str()};
}

} // namespace

int main(int argc, char** argv) {
    CBenchOptions options(argc, argv, "");
    if (argc > 1 || !options.has("bin")) {
        std::cerr << "usage: tessaloom-process-benchmark --bin=DIR --data=DIR [--files=a.obj,b.obj] [--runs=N]\n"
                     "    [--cpus=A,B] [--nice=N] [--summary=DIR] [--fast-obj-sphere-ms=T]\n"
                     "    [--fast-obj-sphere-share=S]\n"
                     "    [--threads=4,8] [--before=PROGRAM]\n";
        return 2;
    }
    std::vector<int> extraThreads;
    {
        std::stringstream list(options.get("threads"));
        std::string count;
        while (std::getline(list, count, ',')) {
            const int threads = std::atoi(count.c_str());
            if (threads > 0) extraThreads.push_back(threads);
        }
    }
    SVariantIndex index;
    const std::vector<SVariant> variants = makeVariants(options.get("bin"), extraThreads, options.get("before"), index);
    const std::vector<SFile> files = collectFiles(options);
    if (files.empty()) return 2;
    const int rounds = std::max(1, static_cast<int>(options.getNumber("runs", 11)));
    const std::vector<int> allowed = allowedCpus();

    std::vector<int> fixedCpus;
    if (options.has("cpus")) {
        std::stringstream list(options.get("cpus"));
        std::string cpu;
        while (std::getline(list, cpu, ',')) {
            if (!cpu.empty()) fixedCpus.push_back(std::atoi(cpu.c_str()));
        }
    }
    // --nice: the runner and so every program it starts run ahead of other
    // work on a shared machine, the same for every loader; where the system
    // does not allow it, at the priority they have.
    int niceness = ::getpriority(PRIO_PROCESS, 0);
    if (options.has("nice") && ::setpriority(PRIO_PROCESS, 0, static_cast<int>(options.getNumber("nice", 0))) == 0)
        niceness = ::getpriority(PRIO_PROCESS, 0);
    const std::string loadBefore = loadAverage();
    bool good = true;

    // The cross-check, which also warms the page cache: every loader reads
    // the counts Tessaloom's single thread reads (assimp, which keeps a
    // vertex per corner, only its faces and corners), and every thread
    // setting gives the same counts and the same mesh size.
    std::vector<SCounts> meshCounts(files.size());
    for (size_t f = 0; f < files.size(); ++f) {
        std::vector<SCounts> counts(variants.size());
        for (size_t v = 0; v < variants.size(); ++v) {
            std::string output;
            const SRun run = runOnce(variants[v], files[f], {}, &output);
            counts[v] = readCounts(output);
            if (!run.ok || !counts[v].ok) {
                std::cerr << "check " << files[f].name << ": " << variants[v].title << " failed\n";
                good = false;
            }
        }
        meshCounts[f] = counts[index.one];
        std::cout << "check " << files[f].name << ": " << countsText(counts[index.one]) << "\n";
        for (size_t v = 1; v < variants.size() && counts[index.one].ok; ++v) {
            if (!counts[v].ok) continue;
            // Tessaloom: everything, its mesh size included; tinyobjloader:
            // the five counts; assimp: faces and corners.
            const bool assimp = static_cast<int>(v) == index.assimp;
            const bool tinyobj = static_cast<int>(v) == index.tinyobj;
            const int first = assimp ? 3 : 0;
            const int last = assimp || tinyobj ? 5 : 6; // Tessaloom's builds: the mesh size too
            if (!std::equal(counts[v].values + first, counts[v].values + last, counts[index.one].values + first)) {
                std::cerr << "check " << files[f].name << ": " << variants[v].title << " read " << countsText(counts[v])
                          << "\n";
                good = false;
            }
        }
    }

    // What each program holds when it loads next to nothing.
    const std::string scratch = std::filesystem::temp_directory_path().string() + "/tessaloom-process-benchmark-" +
                                std::to_string(::getpid()) + ".obj";
    {
        std::ofstream tiny(scratch);
        tiny << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    }
    SFile tinyFile;
    tinyFile.path = scratch;
    tinyFile.name = "one-triangle.obj";
    std::vector<double> baseline(variants.size(), 0.0);
    for (size_t v = 0; v < variants.size(); ++v) {
        std::vector<double> peaks;
        for (int k = 0; k < 3; ++k) peaks.push_back(runOnce(variants[v], tinyFile, {}, nullptr).peakMB);
        baseline[v] = median(peaks);
    }
    std::remove(scratch.c_str());
    const std::vector<std::vector<double>> baselineMB(files.size(), baseline);

    // The rounds; round 0 warms up and is not counted.
    CRuns runs(files.size(), std::vector<std::vector<SRun>>(variants.size()));
    std::vector<double> machineBusy;
    std::mt19937 shuffle(20261218u);
    std::ostringstream everyRun;
    everyRun << "round\tfile\tloader\tcpus\twall_ms\tcpu_ms\tpeak_MB\tminor_faults\tok\n";
    for (int round = 0; round <= rounds; ++round) {
        for (size_t f = 0; f < files.size(); ++f) {
            double busy = 0.0;
            std::vector<int> order = cpusByIdleness(allowed, std::chrono::milliseconds(100), busy);
            if (round > 0) machineBusy.push_back(busy);
            if (!fixedCpus.empty()) order = fixedCpus;
            std::vector<size_t> sequence(variants.size());
            for (size_t v = 0; v < sequence.size(); ++v) sequence[v] = v;
            std::shuffle(sequence.begin(), sequence.end(), shuffle);
            for (size_t v : sequence) {
                std::vector<int> cpus;
                if (variants[v].cpus > 0) {
                    for (int k = 0; k < variants[v].cpus && k < static_cast<int>(order.size()); ++k) cpus.push_back(order[k]);
                }
                const SRun run = runOnce(variants[v], files[f], cpus, nullptr);
                if (!run.ok) {
                    std::cerr << "round " << round << ": " << variants[v].title << " failed on " << files[f].name << "\n";
                    good = false;
                }
                if (round == 0) continue;
                runs[f][v].push_back(run);
                std::string cpuList;
                for (int cpu : cpus) cpuList += (cpuList.empty() ? "" : ",") + std::to_string(cpu);
                everyRun << round << "\t" << files[f].name << "\t" << variants[v].title << "\t"
                         << (cpuList.empty() ? "all" : cpuList) << "\t" << fixedText(run.wallMs, 3) << "\t"
                         << fixedText(run.cpuMs, 3) << "\t" << fixedText(run.peakMB, 3) << "\t" << run.minorFaults
                         << "\t" << (run.ok ? 1 : 0) << "\n";
            }
        }
        if (round > 0) std::cout << "round " << round << " of " << rounds << " done\n" << std::flush;
    }

    const SReport report =
        summarize(files, variants, index, runs, baselineMB, meshCounts,
                  options.getNumber("fast-obj-sphere-ms", 0.0), options.getNumber("fast-obj-sphere-share", 0.0));
    std::ostringstream heading;
    heading << cpuModel() << "; " << rounds << " rounds; other work kept "
            << fixedText(median(machineBusy), 1) << " of " << allowed.size()
            << " CPUs busy (median over the rounds, measured just before each); niceness " << niceness
            << "; load average (1, 5, 15 min) "
            << loadBefore << " before, " << loadAverage() << " after.\n\n";
    std::cout << "\n" << heading.str() << report.markdown;
    if (options.has("summary")) {
        const std::string dir = options.get("summary");
        std::error_code ignored;
        std::filesystem::create_directories(dir, ignored);
        good = writeTextFile(dir + "/process.md", heading.str() + report.markdown) && good;
        good = writeTextFile(dir + "/process-times.dat", report.gnuplot) && good;
        good = writeTextFile(dir + "/process-runs.tsv", everyRun.str()) && good;
    }
    return good ? 0 : 1;
}
