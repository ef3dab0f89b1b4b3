#pragma once

#include "feedback_report.h"

#include <string>
#include <vector>

// The few pages the server writes itself rather than reading from the root.
// All are small, self-contained UTF-8 HTML in Chinese with English beside it.
namespace site_pages {

std::string escapeHtml(std::string_view text);

std::string notFound();
std::string methodNotAllowed();
// Any other failure the visitor cannot fix by following a link (400, 408, 413, 414, 415, 416, 431, 500).
std::string failure(int status);

// The answers to a posted fault report; they are shown in the viewer's small
// feedback window, so they use the form's compact stylesheet.
std::string reportReceived(const FeedbackReport &report);
std::string reportRefused(const std::vector<FieldProblem> &problems);

} // namespace site_pages
