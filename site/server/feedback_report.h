#pragma once

#include <string>
#include <string_view>
#include <vector>

// A fault report as the feedback page posts it, and the checks it must pass
// before it is stored.  Everything here is plain data and pure functions, so the
// server only has to call readReport and, if it succeeds, toJsonLine.

struct FeedbackReport
{
    std::string channel;     // required, at most 100 characters, one line
    std::string description; // required, at most 4000 characters, newlines and tabs allowed
    std::string contact;     // optional, at most 200 characters, one line
};

// One thing wrong with a posted report, worded for the person who sent it.
struct FieldProblem
{
    std::string field;   // "channel", "description", "contact", or "form" for the body as a whole
    std::string label;   // the field's label on the page, in Chinese
    std::string reason;  // Chinese
    std::string reasonEn;
};

struct ReportReading
{
    FeedbackReport report;
    std::vector<FieldProblem> problems; // empty: the report may be stored
};

// Reads an application/x-www-form-urlencoded body.  Values are trimmed of
// surrounding white space (including the ideographic space) and line breaks
// are stored as "\n"; lengths count Unicode characters after that.
ReportReading readReport(std::string_view formBody);

// The report as one line of JSON, stamped with the time it was received
// (ISO 8601, UTC).  Text stays UTF-8; only what JSON requires is escaped.
std::string toJsonLine(const FeedbackReport &report, std::string_view receivedUtc);

// The current time as ISO 8601 UTC with milliseconds, e.g. "2024-05-01T08:30:12.345Z".
std::string utcTimestamp();

// True when the Content-Type names a urlencoded form, with no charset or UTF-8.
bool isFormContentType(std::string_view contentType);
