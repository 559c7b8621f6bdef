// The two outputs of the report: plain text for a terminal, and one self-contained HTML page.
#pragma once

#include <ostream>

#include "report.h"
#include "traceparse.h"

namespace tracereport {

struct RenderOptions {
    CodePage codePage = CodePage::cp1252;
};

void renderText(const Report& report, std::ostream& out, const RenderOptions& options);
void renderHtml(const Report& report, std::ostream& out, const RenderOptions& options);

// Shared by both outputs.
std::string exportsDurationNote(const Report& report);
std::string readAheadText(const TableStats& t, bool statementsVisible);
std::string percentText(double part, double whole);

}  // namespace tracereport
