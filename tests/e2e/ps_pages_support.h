// A PostScript job read back by the outside tools: Ghostscript's text device,
// and ps2pdf with pdftotext -layout, each page as its lines of words (blank
// lines left out), so a test compares the two readings and checks what each
// page holds without depending on how either tool spaces the words.
#pragma once
#include <string>
#include <utility>
#include <vector>

using PsLine = std::vector<std::string>;
using PsPage = std::vector<PsLine>;

// Whether gs, ps2pdf and pdftotext are all on the PATH.
bool psToolsInstalled();
// The job folder/file as `gs -sDEVICE=txtwrite` reads it, a page an entry.
// A run that fails or reports an error, or a one-stream reading (-o -) that
// differs from the pages read one by one, adds a test failure.
std::vector<PsPage> psPagesByGhostscript(const std::string& folder, const std::string& file);
// The same job through ps2pdf and `pdftotext -layout` (pages end at form
// feeds); a failing tool adds a test failure.
std::vector<PsPage> psPagesByPdf(const std::string& folder, const std::string& file);
// A page as text, a line a line with its words between single blanks, for
// failure messages.
std::string psPageText(const PsPage& page);
// The size of each page of the job in points, as ps2pdf and pdfinfo give it
// (a failing tool adds a test failure).
std::vector<std::pair<double, double>> psPageSizes(const std::string& folder, const std::string& file);
