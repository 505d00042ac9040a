// SPDX-License-Identifier: MIT
#include "BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

// Compacts argv in place: kept is the next free slot and starts at 1, so the program name stays
// and foreign arguments keep their order. It has to run before benchmark::Initialize, which would
// otherwise meet these options. With prefix "tessaloom_", "--tessaloom_triangles=500" is stored as
// "triangles" with the value "500".
CBenchOptions::CBenchOptions(int& argc, char** argv, const std::string& prefix) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string lead = "--" + prefix;
        if (arg.compare(0, lead.size(), lead) == 0) {
            const std::string rest = arg.substr(lead.size());
            const size_t equals = rest.find('=');
            if (equals == std::string::npos) {
                m_values[rest] = "1";
            } else {
                // Only the first '=' splits, so a value may itself contain one. A repeated option
                // keeps its last value.
                m_values[rest.substr(0, equals)] = rest.substr(equals + 1);
            }
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
}

std::string CBenchOptions::get(const std::string& name, const std::string& fallback) const {
    const auto it = m_values.find(name);
    return it == m_values.end() ? fallback : it->second;
}

// The fallback serves only an absent option: a bare flag reads as 1, and text that does not start
// with a number as 0.
double CBenchOptions::getNumber(const std::string& name, double fallback) const {
    const auto it = m_values.find(name);
    return it == m_values.end() ? fallback : std::atof(it->second.c_str());
}

CSummaryReporter::CSummaryReporter() : benchmark::ConsoleReporter(OO_Tabular), m_anyError(false) {}

benchmark::internal::Benchmark* CSummaryReporter::addMinimum(benchmark::internal::Benchmark* benchmark) {
    return benchmark->ComputeStatistics("min", [](const std::vector<double>& values) {
        return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
    });
}

// With repetitions, the single repetitions are skipped and the "median" and "min" aggregates fill
// one SResult between them, in either order. The key is the bare function name, without suffixes
// such as the real-time mark, so find() takes the name given at registration.
void CSummaryReporter::ReportRuns(const std::vector<Run>& reports) {
    benchmark::ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
        if (run.error_occurred) {
            m_anyError = true;
            continue;
        }
        const bool aggregate = run.run_type == Run::RT_Aggregate;
        const bool median = aggregate && run.aggregate_name == "median";
        const bool minimum = aggregate && run.aggregate_name == "min";
        const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
        if (!median && !minimum && !single) continue;
        // GetAdjustedRealTime is in the run's own unit.
        double toMilliseconds = 1.0;
        switch (run.time_unit) {
        case benchmark::kNanosecond: toMilliseconds = 1e-6; break;
        case benchmark::kMicrosecond: toMilliseconds = 1e-3; break;
        case benchmark::kMillisecond: toMilliseconds = 1.0; break;
        case benchmark::kSecond: toMilliseconds = 1e3; break;
        }
        // For example, 2,500,000 ns times 1e-6 gives 2.5 ms.
        const double milliseconds = run.GetAdjustedRealTime() * toMilliseconds;
        SResult& result = m_results[run.run_name.function_name];
        if (minimum) {
            result.fastestMilliseconds = milliseconds;
            // Leaves before the counters are copied, so that the minimum's counters do not
            // overwrite the median's.
            continue;
        }
        result.milliseconds = milliseconds;
        // A lone run gets no "min" aggregate, so its one time serves for both figures.
        if (single) result.fastestMilliseconds = milliseconds;
        result.repetitions = static_cast<int>(run.repetitions);
        for (const auto& counter : run.counters) result.counters[counter.first] = counter.second.value;
    }
}

// The pointer refers into m_results and is valid only as long as the reporter lives.
const CSummaryReporter::SResult* CSummaryReporter::find(const std::string& name) const {
    const auto it = m_results.find(name);
    return it == m_results.end() ? nullptr : &it->second;
}

namespace {

// The colon in the key keeps a longer field name with the same start from matching. atoll skips
// the padding and stops at the unit: "VmRSS:  2048 kB" gives 2097152. The result is -1 when the
// file or the field is missing.
std::int64_t statusField(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0) {
            return std::atoll(line.c_str() + key.size()) * 1024; // the kernel writes kB
        }
    }
    return -1;
}

} // namespace

std::int64_t residentBytes() { return statusField("VmRSS"); }

std::int64_t peakResidentBytes() { return statusField("VmHWM"); }

bool resetPeakResident() {
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool done = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return done;
}

std::string cpuModel() {
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    std::string model = "unknown CPU";
    while (std::getline(info, line)) {
        if (line.compare(0, 10, "model name") == 0) {
            const size_t colon = line.find(':');
            // Steps over the colon and the space after it; the first processor's entry stands for
            // all.
            if (colon != std::string::npos) model = line.substr(colon + 2);
            break;
        }
    }
    return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs online";
}

std::string fixedText(double value, int decimals) {
    // snprintf cuts longer text to 63 characters rather than overrun the buffer.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

bool writeTextFile(const std::string& path, const std::string& text) {
    // Binary mode writes the bytes unchanged, which the normal map image written through here
    // needs.
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closing flushes the buffer, so a late failure such as a full disk shows in the test below.
    out.close();
    if (!out) {
        std::cerr << "cannot write " << path << "\n";
        return false;
    }
    return true;
}
