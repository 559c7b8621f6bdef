// Reading the files: rotation chains put in order, the column layout of each file, lines
// streamed through a fixed buffer, and a clear word about every file that cannot be read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analyzer.h"
#include "report.h"
#include "traceparse.h"

namespace tracereport {

struct InputOptions {
    bool layoutGiven = false;
    Layout layout;
    char separator = ';';
    // Longer lines are not trace lines (the writer cuts its lines at 40000 bytes).
    size_t maxLine = 65536;
    // Called now and then with the bytes read so far and the bytes of all files.
    std::function<void(uint64_t done, uint64_t total)> progress;
};

// The order in which the files are read: by directory and name, a rotated predecessor
// ("...csv-1.csv") before the file that replaced it. Returns indexes into paths, without
// repeats of one file.
std::vector<size_t> orderFiles(const std::vector<std::string>& paths);

// Reads every file into the analyzer and records each file's fate in report.files.
void readInputs(const std::vector<std::string>& paths, const InputOptions& options, Report& report, Analyzer& analyzer);

}  // namespace tracereport
