/*
 * Gives both migration tools their common start and end: begin reads the arguments and turns the
 * structure text into a record layout, openSession connects and opens the table, and guardedMain
 * runs a tool so an exception becomes an exit status. Each returns kGoOn when the run may
 * continue, or the exit status to end with, so a caller stops at the first other value.
 */
#include "command.h"

#include <cstdio>
#include <exception>

#include "session.h"

namespace migrate {

const char* toolName(Tool tool) { return tool == Tool::Load ? "pirasql-load" : "pirasql-dump"; }

int stop(Tool tool, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", toolName(tool), message.c_str());
    return kStopped;
}

int begin(Tool tool, const std::vector<std::string>& args, Options& options, std::string& index, Layout& layout) {
    std::string message;
    switch (parseOptions(tool, args, options, message)) {
        case Parsed::Help:
            std::fputs(usage(tool).c_str(), stdout);
            return 0;
        case Parsed::Error:
            std::fprintf(stderr, "%s: %s\n%s", toolName(tool), message.c_str(), usage(tool).c_str());
            return kStopped;
        case Parsed::Run:
            break;
    }
    layout.newline = options.newline;
    // An explicit --index wins; otherwise the first index of the list is used, and if there is
    // none describeRecord answers 5116.
    index = options.index.empty() ? firstIndexName(options.indexes) : options.index;
    const int32_t rc = describeRecord(options.structure, options.indexes, index, layout, message);
    if (rc != 0) return stop(tool, "the structure text does not parse: " + message + " (" + codeText(rc) + ")");
    return kGoOn;
}

int openSession(Tool tool, Session& session, const Options& options, const std::string& index, bool create,
                int32_t azzeraCampi) {
    std::string message;
    // The table is opened only after the connection succeeds, and the message of whichever step
    // failed first is the one printed.
    if (!session.connect(options, toolName(tool), message) ||
        !session.openTable(options, index, create, azzeraCampi, message))
        return stop(tool, message);
    return kGoOn;
}

int guardedMain(Tool tool, int argc, char** argv, int (*run)(const std::vector<std::string>&)) {
    try {
        // The program name in argv[0] is left out, so run sees only the tool's own arguments.
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        return stop(tool, std::string("stopped: ") + e.what());
    } catch (...) {
        return stop(tool, "stopped by an unexpected error");
    }
}

}  // namespace migrate
