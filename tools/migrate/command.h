// How both tools begin and end: the command line, the record its structure text describes, the
// library started with the table open, messages on standard error, and every failure an exit
// status of 2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "definition.h"
#include "options.h"

namespace migrate {

class Session;

constexpr int kGoOn = -1;    // the run goes on
constexpr int kStopped = 2;  // the exit status of a run stopped by an error

const char* toolName(Tool tool);

// "<tool>: <message>" on standard error; kStopped.
int stop(Tool tool, const std::string& message);

// The command line and the record its structure text describes, the index being --index or the
// first of the list: kGoOn, or the exit status (0 after --help).
int begin(Tool tool, const std::vector<std::string>& args, Options& options, std::string& index, Layout& layout);

// The library started and the table open under the index (created with create): kGoOn or
// kStopped.
int openSession(Tool tool, Session& session, const Options& options, const std::string& index, bool create,
                int32_t azzeraCampi);

// A tool's main: run on the arguments, an exception a stop.
int guardedMain(Tool tool, int argc, char** argv, int (*run)(const std::vector<std::string>&));

}  // namespace migrate
