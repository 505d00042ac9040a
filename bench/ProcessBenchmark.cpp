// SPDX-License-Identifier: MIT
// ProcessBenchmark.cpp - whole-process load times, as a user feels them.
//
// Runs the one-load programs (LoadOnce.h: start, load one file, free, exit)
// of every loader on every file, many rounds, and reports per file and loader
// the median wall-clock time from fork to exit with its spread, the CPU time,
// and the peak resident set of the process (from wait4). Tessaloom runs three
// ways: one thread on one CPU, two threads on two CPUs, and all CPUs
// (TESSALOOM_LOAD_THREADS = 1, 2, 0; the CPUs are given with the affinity
// mask, as taskset gives them), and once more on one thread with the heap
// on huge pages (TESSALOOM_HUGE_PAGES=1; 0 in the other columns). The
// single-threaded peers run on the same one CPU as Tessaloom's single thread.
//
//   tessaloom-process-benchmark --bin=DIR --data=DIR [--files=a.obj,b.obj]
//       [--runs=N] [--cpus=A,B] [--nice=N] [--summary=DIR] [--fast-obj-sphere-ms=T]
//       [--fast-obj-sphere-share=S]
//       [--threads=4,8] [--before=PROGRAM] [--scan=NAME.obj] [--scan-copies=NAME.obj]
//       [--picture-model=FILE --view=PROGRAM --thumbnailer=PROGRAM [--f3d=PROGRAM]
//        [--xvfb=PROGRAM] [--picture-size=W,H] [--thumbnail-size=N] [--picture-runs=N]]
//
// --bin holds the load-once-* programs, and empty-program. The peers are
// tinyobjloader and assimp (one thread, on Tessaloom's one CPU), and, where
// --bin holds them (built from the peers' sources), rapidobj (its own one
// thread per CPU, with every CPU the runner has) and fast_obj (one thread).
// The empty C++ program runs beside them: what starting a process costs.
// Besides the files named, every round loads a one-triangle file.
//
// Rounds are interleaved: each round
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
// --scan and --scan-copies name the files (among --files) that the
// small-file and the large-file targets take as the real scan and as the
// file of its copies (default male02.obj and male02-x27.obj).
//
// --picture-model adds the time to a picture: tessaloom-view --output at
// --picture-size (default 800,600) and the thumbnailer at --thumbnail-size
// (default 256), and with --f3d the same model at the same sizes written by
// f3d, on a virtual X server that the runner starts itself (--xvfb, default
// /usr/bin/Xvfb) and stops at the end; --picture-runs rounds (default
// --runs), interleaved, each run timed and its peak memory taken as a
// load's, and failed unless its picture was written. Where that X server
// is there (with f3d or without), the rounds also time the window of
// tessaloom-view at --picture-size: from the fork to the line it prints
// (TESSALOOM_REPORT_FIRST_FRAME) once its first frame is on the screen.
//
// --summary writes process.md (the tables, and the status of the targets
// under them), process-times.dat (medians, for the chart) and process-runs.tsv
// (every run). Without fast_obj built, the target that names it is judged
// against a quoted time: --fast-obj-sphere-ms is fast_obj's single-threaded
// time on sphere.obj. A time quoted from another machine says little on a
// slower or faster one, so --fast-obj-sphere-share gives fast_obj's time as a
// share of tinyobjloader's, both measured side by side where it was quoted;
// the target is then judged a second time against that share of
// tinyobjloader's time in each round of this run.

#include "BenchSupport.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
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
#include <utility>
#include <vector>

namespace {

const char kThreadsVariable[] = "TESSALOOM_LOAD_THREADS";
// Tessaloom's opt-in heap on huge pages: "1" in its own column, "0" in the others.
const char kHugePagesVariable[] = "TESSALOOM_HUGE_PAGES";
// Peak memory target: the growth of a load's peak over a one-triangle load
// at most this many times (file size + mesh size); judged on files of at
// least kSmallestJudgedMB.
const double kMemoryLimit = 1.1;
const double kSmallestJudgedMB = 1.0;
// The real scan of a few MB and the file of its copies (--scan, --scan-copies).
std::string scanName = "male02.obj";
std::string scanCopiesName = "male02-x27.obj";

struct SVariant {
    SVariant(std::string title_, std::string brief_, std::string program_, int threads_, int cpus_, bool sweep_)
        : title(std::move(title_)), brief(std::move(brief_)), program(std::move(program_)), threads(threads_),
          cpus(cpus_), sweep(sweep_) {}

    std::string title;   // column heading
    std::string brief;   // in ratio headings
    std::string program; // the load-once program
    int threads;         // TESSALOOM_LOAD_THREADS, or -1 for a peer (variable removed)
    int cpus;            // CPUs in the affinity mask; 0 for all the runner has
    bool sweep;          // one of Tessaloom's thread settings (not the peers, not --before)
    // TESSALOOM_HUGE_PAGES=1 (Tessaloom's other variants run with 0).
    bool hugePages = false;
    // Counts compared with Tessaloom's one thread: values [checkFirst,
    // checkLast) of SCounts; checkFirst < 0 for a program that reads nothing.
    int checkFirst = 0;
    int checkLast = 6;
    // A picture program: its arguments, "{file}" and "{out}" replaced by the
    // model and a scratch PNG that must be written; DISPLAY set to display.
    std::vector<std::string> arguments;
    std::string display;
    // The window of tessaloom-view: run with TESSALOOM_REPORT_FIRST_FRAME,
    // timed to the line that says its first frame is on the screen, then
    // closed (SIGTERM, which the window takes as its close button).
    bool firstFrame = false;
};

struct SRun {
    bool ok = false;
    double wallMs = 0.0;
    double cpuMs = 0.0; // user + system
    double peakMB = 0.0;
    long minorFaults = 0;
    double reportedMs = 0.0; // a window's own figure: its first frame after its start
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
        if (std::find(allowed.begin(), allowed.end(), entry.first) != allowed.end())
            busy.push_back({fraction, entry.first});
    }
    std::stable_sort(busy.begin(), busy.end(), [](const std::pair<double, int>& a, const std::pair<double, int>& b) {
        return a.first < b.first;
    });
    std::vector<int> order;
    for (const auto& entry : busy) order.push_back(entry.second);
    return order.empty() ? allowed : order;
}

// Runs one program on one file as its own process; with output, its stdout
// is captured there (and the run is a cross-check, not a measurement).
SRun runOnce(const SVariant& variant, const SFile& file, const std::vector<int>& cpus, std::string* output,
             const std::string& picturePath = std::string(), const std::string& errorPath = std::string()) {
    SRun run;
    if (!picturePath.empty()) std::remove(picturePath.c_str());
    int pipeFds[2] = {-1, -1};
    if ((output != nullptr || variant.firstFrame) && ::pipe(pipeFds) != 0) return run;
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
        if (variant.threads >= 0) {
            ::setenv(kThreadsVariable, std::to_string(variant.threads).c_str(), 1);
            ::setenv(kHugePagesVariable, variant.hugePages ? "1" : "0", 1);
        } else {
            ::unsetenv(kThreadsVariable);
            ::unsetenv(kHugePagesVariable);
        }
        const int null = ::open("/dev/null", O_WRONLY);
        if (variant.firstFrame) ::setenv("TESSALOOM_REPORT_FIRST_FRAME", "1", 1);
        if (output != nullptr || variant.firstFrame) {
            ::close(pipeFds[0]);
            ::dup2(pipeFds[1], STDOUT_FILENO);
        } else if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
        }
        const int error = errorPath.empty() ? -1 : ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (error >= 0)
            ::dup2(error, STDERR_FILENO);
        else if (null >= 0)
            ::dup2(null, STDERR_FILENO);
        if (!variant.display.empty()) ::setenv("DISPLAY", variant.display.c_str(), 1);
        std::vector<std::string> words;
        if (variant.arguments.empty()) {
            words = {variant.program, file.path};
            if (output != nullptr) words.push_back("--counts");
        } else {
            words.push_back(variant.program);
            for (std::string word : variant.arguments) {
                for (const auto& [name, value] : {std::pair<std::string, std::string>{"{file}", file.path},
                                                  std::pair<std::string, std::string>{"{out}", picturePath}}) {
                    const size_t at = word.find(name);
                    if (at != std::string::npos) word.replace(at, name.size(), value);
                }
                words.push_back(word);
            }
        }
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(&word[0]);
        argv.push_back(nullptr);
        ::execv(variant.program.c_str(), argv.data());
        ::_exit(127);
    }
    bool framed = false;
    std::chrono::steady_clock::time_point framedAt;
    if (variant.firstFrame) {
        // The line, within a minute; then the window is closed.
        ::close(pipeFds[1]);
        std::string said;
        const auto deadline = start + std::chrono::seconds(60);
        while (!framed && std::chrono::steady_clock::now() < deadline) {
            pollfd ready = {pipeFds[0], POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
            if (got <= 0) break;
            said.append(buffer, static_cast<size_t>(got));
            const size_t at = said.find("first frame after ");
            if (at != std::string::npos && said.find('\n', at) != std::string::npos) {
                framedAt = std::chrono::steady_clock::now();
                framed = true;
                run.reportedMs = 1e3 * std::atof(said.c_str() + at + std::strlen("first frame after "));
            }
        }
        ::kill(pid, framed ? SIGTERM : SIGKILL);
        ::close(pipeFds[0]);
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
    if (variant.firstFrame) run.ok = run.ok && framed;
    if (run.ok && !picturePath.empty()) {
        // A picture program succeeds only with its picture written.
        struct stat picture;
        run.ok = ::stat(picturePath.c_str(), &picture) == 0 && picture.st_size > 0;
    }
    run.wallMs = std::chrono::duration<double, std::milli>((variant.firstFrame ? framedAt : end) - start).count();
    auto ms = [](const struct timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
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
    text << counts.values[0] << " v, " << counts.values[1] << " vt, " << counts.values[2] << " vn, " << counts.values[3]
         << " faces, " << counts.values[4] << " corners";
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
    int huge = -1; // one thread with the heap on huge pages
    int tinyobj = -1;
    int assimp = -1;
    int rapidobj = -1; // -1 when the program was not built (no peer sources)
    int fastobj = -1;
    int empty = -1;
    int before = -1;
};

bool isProgram(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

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
    index.huge = static_cast<int>(variants.size());
    variants.push_back({"Tessaloom, 1 thread, huge pages", "1 thread, huge pages", ours, 1, 1, true});
    variants.back().hugePages = true;
    index.tinyobj = static_cast<int>(variants.size());
    variants.push_back({"tinyobjloader", "tinyobjloader", bin + "/load-once-tinyobjloader", -1, 1, false});
    variants.back().checkLast = 5;
    index.assimp = static_cast<int>(variants.size());
    variants.push_back({"assimp", "assimp", bin + "/load-once-assimp", -1, 1, false});
    variants.back().checkFirst = 3; // a vertex per corner: faces and corners only
    variants.back().checkLast = 5;
    // rapidobj decides its threads itself (one per CPU of the machine): it
    // runs with every CPU the runner has. fast_obj has one thread.
    if (isProgram(bin + "/load-once-rapidobj")) {
        index.rapidobj = static_cast<int>(variants.size());
        variants.push_back({"rapidobj, all CPUs", "rapidobj", bin + "/load-once-rapidobj", -1, 0, false});
        variants.back().checkLast = 5;
    }
    if (isProgram(bin + "/load-once-fast_obj")) {
        index.fastobj = static_cast<int>(variants.size());
        variants.push_back({"fast_obj", "fast_obj", bin + "/load-once-fast_obj", -1, 1, false});
        variants.back().checkLast = 5;
    }
    index.empty = static_cast<int>(variants.size());
    variants.push_back({"empty C++ program", "empty program", bin + "/empty-program", -1, 1, false});
    variants.back().checkFirst = -1;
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

// The virtual X server that f3d draws its pictures on (f3d opens a window
// even when it writes a file); Tessaloom's programs render headless and do
// not use it. Started on a free display number, which it reports itself.
class CVirtualDisplay {
public:
    bool start(const std::string& program) {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        m_pid = ::fork();
        if (m_pid < 0) return false;
        if (m_pid == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                ::dup2(null, STDOUT_FILENO);
                ::dup2(null, STDERR_FILENO);
            }
            const std::string fd = std::to_string(fds[1]);
            // -noreset: by default the server resets when its last client
            // leaves, and refuses the next program that connects meanwhile.
            ::execl(program.c_str(), program.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                    "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        ::close(fds[0]);
        if (number.empty()) return false;
        m_display = ":" + number;
        return true;
    }
    ~CVirtualDisplay() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// The time to a picture: Tessaloom's programs and f3d writing a PNG of the
// same model at the same size, each a whole process, interleaved rounds.
struct SPictures {
    // view, f3d at the view's size, thumbnailer, f3d at its size, the window
    std::vector<SVariant> variants;
    int view = -1, f3dView = -1, thumbnailer = -1, f3dThumbnail = -1, window = -1;
    std::vector<std::vector<SRun>> runs;
    std::string modelName;
    std::string note;       // why f3d is left out, when it is
    std::string windowNote; // why the window is left out, when it is
};

// The last line of a small text file; empty when there is none.
std::string lastLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::string last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

SPictures measurePictures(const CBenchOptions& options, const SFile& model, int rounds, const std::string& scratch,
                          bool& good) {
    SPictures pictures;
    pictures.modelName = model.name;
    const std::string size = options.get("picture-size", "800,600");
    const std::string thumbnail = options.get("thumbnail-size", "256");
    CVirtualDisplay display;
    const std::string f3d = options.get("f3d");
    bool haveF3d = !f3d.empty() && isProgram(f3d);
    if (!f3d.empty() && !haveF3d) pictures.note = "f3d not found (" + f3d + "): left out";
    // The window's first frame is timed on the same virtual X server.
    const std::string xvfb = options.get("xvfb", "/usr/bin/Xvfb");
    bool haveWindow = options.has("view") && isProgram(xvfb);
    if (options.has("view") && !haveWindow) pictures.windowNote = "no virtual X server (" + xvfb + ")";
    if ((haveF3d || haveWindow) && !display.start(xvfb)) {
        if (haveF3d) pictures.note = "the virtual X server (" + xvfb + ") did not start: f3d left out";
        pictures.windowNote = "the virtual X server (" + xvfb + ") did not start";
        haveF3d = false;
        haveWindow = false;
    }
    auto add = [&pictures](int& slot, SVariant variant) {
        slot = static_cast<int>(pictures.variants.size());
        pictures.variants.push_back(variant);
    };
    if (options.has("view")) {
        SVariant view{"tessaloom-view --output, " + size, "view", options.get("view"), -1, 0, false};
        view.arguments = {"--output={out}", "--resolution=" + size, "{file}"};
        add(pictures.view, view);
    }
    if (haveF3d) {
        SVariant f3dView{"f3d --output, " + size, "f3d", f3d, -1, 0, false};
        f3dView.arguments = {"--output={out}", "--resolution=" + size, "{file}"};
        f3dView.display = display.display();
        add(pictures.f3dView, f3dView);
    }
    if (options.has("thumbnailer")) {
        SVariant thumb{
            "tessaloom-thumbnailer -s " + thumbnail, "thumbnailer", options.get("thumbnailer"), -1, 0, false};
        thumb.arguments = {"-s", thumbnail, "{file}", "{out}"};
        add(pictures.thumbnailer, thumb);
    }
    if (haveF3d) {
        SVariant f3dThumb{"f3d --output, " + thumbnail + "," + thumbnail, "f3d", f3d, -1, 0, false};
        f3dThumb.arguments = {"--output={out}", "--resolution=" + thumbnail + "," + thumbnail, "{file}"};
        f3dThumb.display = display.display();
        add(pictures.f3dThumbnail, f3dThumb);
    }
    if (haveWindow) {
        SVariant window{"tessaloom-view window, first frame, " + size, "window", options.get("view"), -1, 0, false};
        window.arguments = {"--resolution=" + size, "{file}"};
        window.display = display.display();
        window.firstFrame = true;
        add(pictures.window, window);
    }
    pictures.runs.assign(pictures.variants.size(), {});
    std::mt19937 shuffle(20270102u);
    const std::string out = scratch + "/picture.png";
    const std::string errors = scratch + "/window.err";
    for (int round = 0; round <= rounds; ++round) {
        std::vector<size_t> sequence(pictures.variants.size());
        for (size_t v = 0; v < sequence.size(); ++v) sequence[v] = v;
        std::shuffle(sequence.begin(), sequence.end(), shuffle);
        for (size_t v : sequence) {
            const bool window = pictures.variants[v].firstFrame;
            const SRun run = runOnce(pictures.variants[v], model, {}, nullptr, window ? "" : out, window ? errors : "");
            if (!run.ok) {
                std::cerr << "picture round " << round << ": " << pictures.variants[v].title << " failed on "
                          << model.name << (window ? ": " + lastLine(errors) : std::string()) << "\n";
                good = false;
            }
            if (round > 0) pictures.runs[v].push_back(run);
        }
        if (round > 0) std::cout << "picture round " << round << " of " << rounds << " done\n" << std::flush;
    }
    std::remove(out.c_str());
    std::remove(errors.c_str());
    return pictures;
}

std::string picturesTable(const SPictures& pictures) {
    std::ostringstream md;
    if (pictures.variants.empty()) return md.str();
    md << "\nTime to a picture of " << pictures.modelName
       << ": from start to exit of a program that writes one PNG of it (ms, median and interquartile range),\n"
          "its CPU time and its peak resident set (MB); f3d draws on the benchmark's own virtual X server, where\n"
          "the window's row is the time from its start to the line saying its first frame is on the screen\n"
          "(TESSALOOM_REPORT_FIRST_FRAME), after which the runner closes it (its CPU time and peak to its exit):\n\n"
          "| program | time (ms) | CPU time (ms) | peak (MB) |\n|---|---:|---:|---:|\n";
    for (size_t v = 0; v < pictures.variants.size(); ++v) {
        const std::vector<double> cpu = field(pictures.runs[v], &SRun::cpuMs);
        const std::vector<double> peak = field(pictures.runs[v], &SRun::peakMB);
        md << "| " << pictures.variants[v].title << " | " << timeCell(pictures.runs[v]) << " | "
           << (cpu.empty() ? std::string("-") : fixedText(median(cpu), 0)) << " | "
           << (peak.empty() ? std::string("-") : fixedText(median(peak), 1)) << " |\n";
    }
    if (!pictures.note.empty()) md << "\n" << pictures.note << ".\n";
    if (pictures.window >= 0) {
        const std::vector<double> reported = field(pictures.runs[pictures.window], &SRun::reportedMs);
        md << "\nThe window's own figure (its first frame after the program started), median: "
           << (reported.empty() ? std::string("-") : fixedText(median(reported), 0) + " ms") << ".\n";
    }
    return md.str();
}

struct SReport {
    std::string markdown;
    std::string gnuplot;
};

SReport summarize(const std::vector<SFile>& files, const std::vector<SVariant>& variants, const SVariantIndex& index,
                  const CRuns& runs, const std::vector<std::vector<double>>& baselineMB,
                  const std::vector<SCounts>& meshCounts, double fastObjSphereMs, double fastObjSphereShare,
                  const SPictures& pictures) {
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
    for (int peer : {index.tinyobj, index.assimp, index.rapidobj, index.fastobj}) {
        if (peer < 0) continue;
        const bool first = peer == index.tinyobj;
        md << "\nTessaloom's time divided by " << variants[peer].brief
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
          "loading a one-triangle file. The limit is 1.1 x (file size + Tessaloom's mesh, `getByteSize()`):\n\n"
          "| file | size | mesh | limit |";
    for (const SVariant& variant : variants) md << " " << variant.title << " |";
    md << " Tessaloom growth / limit (worst) |\n|---|---:|---:|---:|";
    for (size_t k = 0; k < variants.size(); ++k) md << "---:|";
    md << "---:|\n";
    std::vector<double> worstMemory(files.size(), 0.0);
    for (size_t f = 0; f < files.size(); ++f) {
        const bool haveMesh = meshCounts[f].ok && meshCounts[f].values[5] >= 0;
        const double meshMB = haveMesh ? static_cast<double>(meshCounts[f].values[5]) / 1e6 : 0.0;
        const double limitMB = kMemoryLimit * (files[f].sizeMB + meshMB);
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
        // A file of a few bytes has no limit worth the name: its growth is
        // the heap's own start.
        const bool judged = haveMesh && files[f].sizeMB >= kSmallestJudgedMB;
        md << " " << (judged ? fixedText(worstMemory[f], 2) : "-") << " |\n";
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
    auto timeOf = [&runs](int f, int v) { return median(field(runs[f][v], &SRun::wallMs)); };
    md << picturesTable(pictures);
    md << "\n| target | figures | status |\n|---|---|---|\n";
    const std::vector<std::string> largeFiles = {"sphere.obj", "grid.obj", "quads.obj", scanCopiesName};
    if (index.rapidobj >= 0) {
        ratioTarget("1. all CPUs: at most 1.0x rapidobj's time (all CPUs) on sphere, grid, quads and the "
                    "real scan's copies (" +
                        scanCopiesName + ")",
                    largeFiles, index.all, index.rapidobj, 1.0);
    } else {
        md << "| 1. all CPUs: at most 1.0x rapidobj's time (all CPUs) | not measured: rapidobj not built "
              "(no peer sources) | not measured |\n";
    }
    if (index.fastobj >= 0) {
        std::vector<std::string> names;
        for (const SFile& file : files) {
            if (file.sizeMB >= kSmallestJudgedMB) names.push_back(file.name);
        }
        ratioTarget("1. all CPUs never slower than fast_obj's one thread (time ratio at most 1.0)", names, index.all,
                    index.fastobj, 1.0);
    } else {
        const int sphere = find("sphere.obj");
        if (sphere >= 0 && fastObjSphereMs > 0.0) {
            const double ms = timeOf(sphere, index.all);
            md << "| 1. all CPUs never slower than fast_obj's one thread on sphere.obj ("
               << fixedText(fastObjSphereMs, 0) << " ms, quoted: fast_obj not built here) | " << fixedText(ms, 0)
               << " ms = " << fixedText(ms / fastObjSphereMs, 2) << "x | " << verdict(ms <= fastObjSphereMs) << " |\n";
        }
        if (sphere >= 0 && fastObjSphereShare > 0.0) {
            const double r = ratio(sphere, index.all, index.tinyobj);
            const double tinyMs = timeOf(sphere, index.tinyobj);
            md << "| 1. the same, fast_obj's time taken as " << fixedText(fastObjSphereShare, 3)
               << "x of tinyobjloader's (their ratio where it was quoted; here about "
               << fixedText(fastObjSphereShare * tinyMs, 0) << " ms) | " << fixedText(r, 2)
               << "x of tinyobjloader's time = " << fixedText(r / fastObjSphereShare, 2) << "x | "
               << verdict(r <= fastObjSphereShare) << " |\n";
        }
    }
    {
        // Each file its own limit, met with the opt-in heap on huge pages
        // (the programs' setting); the plain one thread is shown beside it.
        std::string figures;
        bool met = true;
        bool any = false;
        for (const auto& [name, limit] :
             {std::pair<std::string, double>{"sphere.obj", 0.36}, std::pair<std::string, double>{"quads.obj", 0.35},
              std::pair<std::string, double>{"grid.obj", 0.49}}) {
            const int f = find(name);
            if (f < 0) continue;
            const double r = ratio(f, index.huge, index.tinyobj);
            figures += (figures.empty() ? "" : ", ") + name + " " + fixedText(r, 2) + "x (at most " +
                       fixedText(limit, 2) + "x; without huge pages " +
                       fixedText(ratio(f, index.one, index.tinyobj), 2) + "x)";
            met = met && r <= limit;
            any = true;
        }
        if (any)
            md << "| 2. 1 thread with the heap on huge pages (TESSALOOM_HUGE_PAGES=1): at most 0.36x, 0.35x and "
                  "0.49x tinyobjloader's time on sphere, quads and grid | "
               << figures << " | " << verdict(met) << " |\n";
    }
    {
        const int scan = find(scanName);
        if (scan >= 0) {
            const double one = ratio(scan, index.one, index.tinyobj);
            const double all = ratio(scan, index.all, index.tinyobj);
            md << "| 3. the real scan " << scanName << " (" << fixedText(files[scan].sizeMB, 1)
               << " MB): at most 0.5x tinyobjloader's time, with 1 thread and with all CPUs | 1 thread "
               << fixedText(one, 2) << "x (" << fixedText(timeOf(scan, index.one), 1) << " ms), all CPUs "
               << fixedText(all, 2) << "x (" << fixedText(timeOf(scan, index.all), 1) << " ms), tinyobjloader "
               << fixedText(timeOf(scan, index.tinyobj), 1) << " ms"
               << (index.fastobj >= 0 ? ", fast_obj " + fixedText(timeOf(scan, index.fastobj), 1) + " ms" : "") << " | "
               << verdict(one <= 0.5 && all <= 0.5) << " |\n";
        } else {
            md << "| 3. the real scan: at most 0.5x tinyobjloader's time | not measured: no " << scanName
               << " among the files | not measured |\n";
        }
        const int tiny = find("one-triangle.obj");
        if (tiny >= 0 && index.empty >= 0) {
            const double one = ratio(tiny, index.one, index.empty);
            const double all = ratio(tiny, index.all, index.empty);
            md << "| 3. a one-triangle file: at most 2x an empty C++ program's time, with 1 thread and with all CPUs | "
               << "1 thread " << fixedText(one, 2) << "x, all CPUs " << fixedText(all, 2) << "x ("
               << fixedText(timeOf(tiny, index.one), 1) << " and " << fixedText(timeOf(tiny, index.all), 1)
               << " ms against " << fixedText(timeOf(tiny, index.empty), 1) << " ms) | "
               << verdict(one <= 2.0 && all <= 2.0) << " |\n";
        }
    }
    {
        std::string figures;
        bool met = false;
        for (size_t f = 0; f < files.size(); ++f) {
            if (files[f].sizeMB < kSmallestJudgedMB) continue;
            figures += (figures.empty() ? "" : ", ") + files[f].name + " " + fixedText(worstMemory[f], 2);
        }
        met = !figures.empty();
        for (size_t f = 0; f < files.size(); ++f) {
            if (files[f].sizeMB < kSmallestJudgedMB) continue;
            met = met && meshCounts[f].ok && worstMemory[f] <= 1.0;
        }
        md << "| 4. peak memory at most 1.1 x (file + mesh), every thread setting (growth / limit) | "
           << (figures.empty() ? std::string("not measured: no file of 1 MB or more") : figures) << " | "
           << (figures.empty() ? std::string("not measured") : verdict(met)) << " |\n";
    }
    auto pictureMedian = [&pictures](int v, double SRun::*member) {
        return v < 0 ? 0.0 : median(field(pictures.runs[v], member));
    };
    if (pictures.view >= 0 && pictures.f3dView >= 0) {
        const double peak = pictureMedian(pictures.view, &SRun::peakMB);
        const double f3dPeak = pictureMedian(pictures.f3dView, &SRun::peakMB);
        md << "| 4. a picture's peak at most 0.8x f3d's on " << pictures.modelName << " ("
           << pictures.variants[pictures.view].title << ") | " << fixedText(peak, 1) << " MB against "
           << fixedText(f3dPeak, 1) << " MB = " << fixedText(peak / f3dPeak, 2) << "x | "
           << verdict(f3dPeak > 0.0 && peak <= 0.8 * f3dPeak) << " |\n";
        const std::vector<double> ratios = pairedRatios(pictures.runs[pictures.view], pictures.runs[pictures.f3dView]);
        md << "| 5. " << pictures.variants[pictures.view].title << " of " << pictures.modelName
           << " in at most 0.20x f3d's time | " << fixedText(pictureMedian(pictures.view, &SRun::wallMs), 0)
           << " ms against " << fixedText(pictureMedian(pictures.f3dView, &SRun::wallMs), 0)
           << " ms = " << ratioCell(ratios) << " | " << verdict(!ratios.empty() && median(ratios) <= 0.20) << " |\n";
    } else if (pictures.view >= 0) {
        md << "| 4., 5. a picture's peak and time against f3d's | not measured: "
           << (pictures.note.empty() ? std::string("f3d not given (--f3d)") : pictures.note) << " | not measured |\n";
    }
    if (pictures.thumbnailer >= 0) {
        const double ms = pictureMedian(pictures.thumbnailer, &SRun::wallMs);
        md << "| 5. " << pictures.variants[pictures.thumbnailer].title << " of " << pictures.modelName
           << " in at most 0.5 s | " << fixedText(ms, 0) << " ms"
           << (pictures.f3dThumbnail >= 0
                   ? " (f3d at the same size: " + fixedText(pictureMedian(pictures.f3dThumbnail, &SRun::wallMs), 0) +
                         " ms)"
                   : std::string())
           << " | " << verdict(ms <= 500.0) << " |\n";
    }
    if (pictures.window >= 0) {
        const double ms = pictureMedian(pictures.window, &SRun::wallMs);
        const bool any = !field(pictures.runs[pictures.window], &SRun::wallMs).empty();
        md << "| 5. the window's first frame of " << pictures.modelName << " at most 0.6 s after start ("
           << pictures.variants[pictures.window].title << ") | "
           << (any ? fixedText(ms, 0) + " ms" : std::string("no run showed it")) << " | "
           << (any ? verdict(ms <= 600.0) : std::string("**not met**")) << " |\n";
    } else if (pictures.view >= 0 || !pictures.windowNote.empty()) {
        md << "| 5. the window's first frame at most 0.6 s after start | not measured: "
           << (pictures.windowNote.empty() ? std::string("no virtual X server") : pictures.windowNote)
           << " | not measured |\n";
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
                     "    [--threads=4,8] [--before=PROGRAM] [--scan=NAME.obj] [--scan-copies=NAME.obj]\n"
                     "    [--picture-model=FILE --view=PROGRAM --thumbnailer=PROGRAM [--f3d=PROGRAM] [--xvfb=PROGRAM]\n"
                     "     [--picture-size=W,H] [--thumbnail-size=N] [--picture-runs=N]]\n";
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
    std::vector<SFile> files = collectFiles(options);
    if (files.empty()) return 2;
    // The smallest file there is, measured like the others: what a load
    // costs beyond starting a process (the empty program's column).
    const std::string scratch =
        std::filesystem::temp_directory_path().string() + "/tessaloom-process-benchmark-" + std::to_string(::getpid());
    std::filesystem::create_directories(scratch);
    SFile tinyFile;
    tinyFile.path = scratch + "/one-triangle.obj";
    tinyFile.name = "one-triangle.obj";
    {
        std::ofstream tiny(tinyFile.path);
        tiny << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
        tinyFile.sizeMB = 36e-6;
    }
    files.push_back(tinyFile);
    const int rounds = std::max(1, static_cast<int>(options.getNumber("runs", 11)));
    const std::vector<int> allowed = allowedCpus();
    scanName = options.get("scan", scanName);
    scanCopiesName = options.get("scan-copies", scanCopiesName);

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
            if (variants[v].checkFirst < 0) continue;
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
            if (!counts[v].ok || variants[v].checkFirst < 0) continue;
            // Tessaloom: everything, its mesh size included; the peers:
            // the five counts; assimp: faces and corners.
            const int first = variants[v].checkFirst;
            const int last = variants[v].checkLast;
            if (!std::equal(counts[v].values + first, counts[v].values + last, counts[index.one].values + first)) {
                std::cerr << "check " << files[f].name << ": " << variants[v].title << " read " << countsText(counts[v])
                          << "\n";
                good = false;
            }
        }
    }

    // What each program holds when it loads next to nothing.
    std::vector<double> baseline(variants.size(), 0.0);
    for (size_t v = 0; v < variants.size(); ++v) {
        std::vector<double> peaks;
        for (int k = 0; k < 3; ++k) peaks.push_back(runOnce(variants[v], tinyFile, {}, nullptr).peakMB);
        baseline[v] = median(peaks);
    }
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
                    for (int k = 0; k < variants[v].cpus && k < static_cast<int>(order.size()); ++k)
                        cpus.push_back(order[k]);
                }
                const SRun run = runOnce(variants[v], files[f], cpus, nullptr);
                if (!run.ok) {
                    std::cerr << "round " << round << ": " << variants[v].title << " failed on " << files[f].name
                              << "\n";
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

    // The pictures, after the loads: a separate set of rounds on one model.
    SPictures pictures;
    if (options.has("picture-model") && (options.has("view") || options.has("thumbnailer") || options.has("f3d"))) {
        SFile model;
        model.path = options.get("picture-model");
        if (model.path.find('/') == std::string::npos) model.path = options.get("data", ".") + "/" + model.path;
        model.name = model.path.substr(model.path.rfind('/') + 1);
        struct stat status;
        if (::stat(model.path.c_str(), &status) != 0) {
            std::cerr << "no such file: " << model.path << "\n";
            good = false;
        } else {
            model.sizeMB = static_cast<double>(status.st_size) / 1e6;
            pictures = measurePictures(options, model,
                                       std::max(1, static_cast<int>(options.getNumber("picture-runs", rounds))),
                                       scratch, good);
        }
    }
    std::filesystem::remove_all(scratch);

    const SReport report =
        summarize(files, variants, index, runs, baselineMB, meshCounts, options.getNumber("fast-obj-sphere-ms", 0.0),
                  options.getNumber("fast-obj-sphere-share", 0.0), pictures);
    std::ostringstream heading;
    heading << cpuModel() << "; " << rounds << " rounds; other work kept " << fixedText(median(machineBusy), 1)
            << " of " << allowed.size() << " CPUs busy (median over the rounds, measured just before each); niceness "
            << niceness << "; load average (1, 5, 15 min) " << loadBefore << " before, " << loadAverage()
            << " after.\n\n";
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
