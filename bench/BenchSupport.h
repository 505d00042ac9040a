// SPDX-License-Identifier: MIT
// BenchSupport.h - what both benchmark programs share: their own command
// line options next to Google Benchmark's, a reporter that keeps the median
// of each benchmark for the summary tables, and resident memory figures.
#ifndef TESSALOOM_BENCH_BENCHSUPPORT_H
#define TESSALOOM_BENCH_BENCHSUPPORT_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Takes the arguments "--<prefix>name=value" (and "--<prefix>name" for a
// flag) out of argv, so that Google Benchmark sees only its own.
class CBenchOptions {
public:
    CBenchOptions(int& argc, char** argv, const std::string& prefix);

    bool has(const std::string& name) const { return m_values.count(name) != 0; }
    std::string get(const std::string& name, const std::string& fallback = std::string()) const;
    double getNumber(const std::string& name, double fallback) const;

private:
    std::map<std::string, std::string> m_values;
};

// The console reporter, which also remembers the median real time of every
// benchmark (the single run's time when there are no repetitions), the
// medians of its counters, and its fastest repetition when the benchmark
// computes the "min" statistic (addMinimum).
class CSummaryReporter : public benchmark::ConsoleReporter {
public:
    struct SResult {
        double milliseconds = 0.0;
        double fastestMilliseconds = 0.0; // the single run's time without repetitions
        int repetitions = 0;
        std::map<std::string, double> counters;
    };

    // Adds the "min" statistic to a benchmark. On a machine that other work
    // shares, noise only ever adds time, so the fastest repetition is the
    // steadier figure; the median is the one the targets name.
    static benchmark::internal::Benchmark* addMinimum(benchmark::internal::Benchmark* benchmark);

    CSummaryReporter();

    void ReportRuns(const std::vector<Run>& reports) override;

    // Null when the benchmark did not run (filtered out, or failed).
    const SResult* find(const std::string& name) const;
    bool anyError() const { return m_anyError; }

private:
    std::map<std::string, SResult> m_results;
    bool m_anyError;
};

// Resident set size of this process, in bytes, from /proc/self/status.
std::int64_t residentBytes();
// The high-water mark of the resident set (VmHWM), in bytes.
std::int64_t peakResidentBytes();
// Resets the high-water mark to the current resident set; false when the
// kernel does not allow it (then the mark keeps its earlier value).
bool resetPeakResident();

// The CPU model (from /proc/cpuinfo) and the number of online CPUs.
std::string cpuModel();

// Formats with a fixed number of decimals.
std::string fixedText(double value, int decimals);

// Writes text to path; false (with a message) when it cannot.
bool writeTextFile(const std::string& path, const std::string& text);

#endif
