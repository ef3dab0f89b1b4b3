/*
 * Turns a urlencoded feedback form body into a FeedbackReport or a list of problems, and renders
 * an accepted report as one JSON line. readReport splits the body on '&', form-decodes each name
 * and value and keeps the first value of each known field. It then hands each value to takeField,
 * which decodes UTF-8, normalises line breaks, trims, checks control characters, blankness and
 * length, and stores the value through the rule's member pointer. The field table decides both
 * these checks and the order problems are listed in. toJsonLine, utcTimestamp and
 * isFormContentType do not depend on readReport.
 */
#include "feedback_report.h"

#include "hex_digit.h"
#include "utf8.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

namespace {

// One row per form field: name is matched against the decoded form name, label goes into problems,
// maxCharacters counts code points after trimming, and member is where an accepted value is
// stored.
struct FieldRule
{
    std::string_view name;
    std::string_view label;
    bool required;
    bool multiLine;
    std::size_t maxCharacters;
    std::string FeedbackReport::*member;
};

// The fields of the form on /feedback/, in the order a problem list names them.
const std::array<FieldRule, 3> fieldRules{{
    //  name           label          required  multi-line  max   member
    {"channel", "电视频道号", true, false, 100, &FeedbackReport::channel},
    {"description", "故障描述", true, true, 4000, &FeedbackReport::description},
    {"contact", "联系方式", false, false, 200, &FeedbackReport::contact},
}};

// Form decoding: "+" is a space and "%XX" a byte.  A "%" that is not followed
// by two hex digits makes the value unreadable rather than being kept as is.
std::optional<std::string> formDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%') {
            // A "%" needs two more characters: in "ab%4" the "%" is at 2 and 2 + 2 equals the
            // size, so the value is unreadable.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // "%E7" gives 14 * 16 + 7 = 231, kept as one byte; a multi-byte character arrives as
            // several such bytes and is checked as UTF-8 later.
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The no-break space and the ideographic space count too, so a value padded with full-width spaces
// trims down to nothing.
bool isSpace(char32_t c)
{
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == U'\v'
        || c == U'\u00A0' || c == U'\u3000';
}

bool isControl(char32_t c)
{
    // C0 controls, DEL and C1 controls; line break and tab fall in the first range, so multi-line
    // fields must exempt them by hand.
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

std::u32string normaliseLineBreaks(const std::u32string &text)
{
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "\r\n" and a lone "\r" each become one "\n", so "a\r\nb" and "a\rb" both give "a\nb",
        // three characters.
        if (text[i] == U'\r') {
            out.push_back(U'\n');
            if (i + 1 < text.size() && text[i + 1] == U'\n')
                ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::u32string trimmed(const std::u32string &text)
{
    const auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    // When every character is a space, first reaches the end and last the beginning, so the result
    // is empty.
    return first < last ? std::u32string(first, last) : std::u32string();
}

FieldProblem problem(const FieldRule &rule, std::string reason, std::string reasonEn)
{
    return {std::string(rule.name), std::string(rule.label), std::move(reason), std::move(reasonEn)};
}

// Checks one decoded value against its rule; on success stores it in the report.
std::optional<FieldProblem> takeField(const FieldRule &rule, const std::string &bytes, FeedbackReport &report)
{
    const std::optional<std::u32string> decoded = utf8::decode(bytes);
    if (!decoded)
        return problem(rule, "不是有效的 UTF-8 文字", "is not valid UTF-8 text");

    // White space around a value (a stray line break or tab pasted with it) is
    // dropped first; only what is left must be free of control characters.
    const std::u32string text = trimmed(normaliseLineBreaks(*decoded));
    const bool badControl = std::any_of(text.begin(), text.end(), [&](char32_t c) {
        return isControl(c) && !(rule.multiLine && (c == U'\n' || c == U'\t'));
    });
    if (badControl) {
        return rule.multiLine
            ? problem(rule, "含有不允许的控制字符（只允许换行和制表符）",
                      "contains control characters (only line breaks and tabs are allowed)")
            : problem(rule, "含有换行或其他控制字符，请只填一行", "contains line breaks or other control characters");
    }

    if (rule.required && text.empty())
        return problem(rule, "不能为空", "must not be blank");
    // Length is counted in code points: 100 Chinese characters fit the channel limit though they
    // take 300 bytes of UTF-8.
    if (text.size() > rule.maxCharacters) {
        const std::string limit = std::to_string(rule.maxCharacters);
        return problem(rule, "太长：最多 " + limit + " 个字符，现有 " + std::to_string(text.size()) + " 个",
                       "is too long: at most " + limit + " characters");
    }
    // Only a value that passed every check is stored; a field with a problem keeps its empty
    // default.
    report.*rule.member = utf8::encode(text);
    return std::nullopt;
}

void appendJsonString(std::string &out, std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out.push_back(hex[byte >> 4]);
                out.push_back(hex[byte & 0x0F]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trimmedAscii(std::string_view text)
{
    const auto notSpace = text.find_first_not_of(" \t");
    if (notSpace == std::string_view::npos)
        return {};
    text.remove_prefix(notSpace);
    // A non-space was found above, so find_last_not_of cannot return npos here.
    return text.substr(0, text.find_last_not_of(" \t") + 1);
}

} // namespace

ReportReading readReport(std::string_view formBody)
{
    ReportReading reading;
    std::array<std::optional<std::string>, fieldRules.size()> values;
    std::array<bool, fieldRules.size()> repeated{};

    std::size_t start = 0;
    // Using <= lets an empty body, or one ending in '&', run once more with an empty pair, which
    // is skipped; start = end + 1 then passes the size and ends the loop.
    while (start <= formBody.size()) {
        const std::size_t end = std::min(formBody.find('&', start), formBody.size());
        const std::string_view pair = formBody.substr(start, end - start);
        start = end + 1;
        if (pair.empty())
            continue;
        const std::size_t equals = pair.find('=');
        // A name that fails to decode gives nullopt and matches no rule, so it is ignored like an
        // unknown field.
        const std::optional<std::string> name = formDecode(pair.substr(0, equals));
        const auto rule = std::find_if(fieldRules.begin(), fieldRules.end(),
                                       [&](const FieldRule &r) { return name && *name == r.name; });
        if (rule == fieldRules.end())
            continue; // the submit button, or anything else the form does not know
        const std::size_t index = static_cast<std::size_t>(rule - fieldRules.begin());
        // A pair without '=' has an empty value, so a bare "contact" counts as sent but blank.
        const std::optional<std::string> value =
            formDecode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        if (!value) {
            reading.problems.push_back(problem(*rule, "编码有误（% 后面应为两位十六进制数）",
                                               "is badly encoded (% must be followed by two hex digits)"));
            // Marking the field as present and repeated stops the pass below from also reporting
            // it missing or checking it, and silences any later copy.
            values[index] = std::string();
            repeated[index] = true; // already reported; take no further look at it
            continue;
        }
        // The first value is kept; "channel=1&channel=2" gives a single "sent more than once"
        // problem however many copies follow, and the field is then not checked at all.
        if (values[index]) {
            if (!repeated[index])
                reading.problems.push_back(problem(*rule, "出现了不止一次", "was sent more than once"));
            repeated[index] = true;
            continue;
        }
        values[index] = *value;
    }

    for (std::size_t i = 0; i < fieldRules.size(); ++i) {
        const FieldRule &rule = fieldRules[i];
        if (repeated[i])
            continue;
        if (!values[i]) {
            if (rule.required)
                reading.problems.push_back(problem(rule, "缺少此项", "is missing"));
            continue;
        }
        if (auto fault = takeField(rule, *values[i], reading.report))
            reading.problems.push_back(std::move(*fault));
    }

    // Keep the problems in the order the form shows its fields.
    std::stable_sort(reading.problems.begin(), reading.problems.end(), [](const FieldProblem &a, const FieldProblem &b) {
        // Problems were added in body order during the scan and in table order after it; sorting
        // by table position with stable_sort keeps each field's own problems in the order found.
        const auto order = [](const FieldProblem &p) {
            return std::find_if(fieldRules.begin(), fieldRules.end(), [&](const FieldRule &r) { return r.name == p.field; })
                - fieldRules.begin();
        };
        return order(a) < order(b);
    });
    return reading;
}

std::string toJsonLine(const FeedbackReport &report, std::string_view receivedUtc)
{
    // Keys always appear in this fixed order; every value goes through appendJsonString, so quotes
    // and controls in the text cannot break the line.
    std::string line = "{\"received\":";
    appendJsonString(line, receivedUtc);
    line += ",\"channel\":";
    appendJsonString(line, report.channel);
    line += ",\"description\":";
    appendJsonString(line, report.description);
    line += ",\"contact\":";
    appendJsonString(line, report.contact);
    line += "}";
    return line;
}

std::string utcTimestamp()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    // Milliseconds come from the same instant as the seconds, and gmtime_r reads that instant as
    // UTC.
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    // The stamp is 24 characters while the years stay at four digits, well inside this buffer.
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(millis));
    return text;
}

bool isFormContentType(std::string_view contentType)
{
    const std::size_t semicolon = contentType.find(';');
    if (lowered(trimmedAscii(contentType.substr(0, semicolon))) != "application/x-www-form-urlencoded")
        return false;
    // Other parameters are ignored, but a charset must be UTF-8: that is the
    // only encoding the page sends and the only one the checks below read.
    std::size_t at = semicolon;
    while (at != std::string_view::npos) {
        const std::size_t next = contentType.find(';', at + 1);
        // For the last parameter next is npos, and npos - at - 1 still reaches past the end, so
        // substr takes the rest of the string.
        const std::string parameter = lowered(trimmedAscii(contentType.substr(at + 1, next - at - 1)));
        at = next;
        if (parameter.empty())
            continue;
        if (parameter.rfind("charset=", 0) != 0)
            continue;
        // 8 is the length of "charset="; quotes are removed and the text is already lower case, so
        // charset="UTF-8" passes.
        std::string charset = parameter.substr(8);
        charset.erase(std::remove(charset.begin(), charset.end(), '"'), charset.end());
        if (charset != "utf-8" && charset != "utf8")
            return false;
    }
    // Also true when there is no charset parameter at all; every charset found has to name UTF-8.
    return true;
}
