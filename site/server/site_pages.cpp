/*
 * Builds every HTML page the server sends that is not a file: error pages and the two answers to
 * the feedback form. Error pages are bilingual (Chinese, then English), carry their own inline
 * style and link back to the channel list. The form answers use the feedback stylesheet instead.
 * Text taken from a report goes through escapeHtml before it is placed in a page.
 */
#include "site_pages.h"

namespace site_pages {

namespace {

// Error pages carry their own few lines of style so that they look right even
// when the stylesheet itself is what could not be found.
const char *const errorStyle =
    "body{margin:0;padding:0 8px;font:14px/1.5 \"Noto Sans CJK SC\",\"Microsoft YaHei\",sans-serif;color:#1d2733;background:#f5f8fb}"
    "main{max-width:520px;margin:16px auto;padding:14px 18px;background:#fff;border:1px solid #dfe6ee;"
    "border-top:4px solid #d6452f;border-radius:8px}"
    "h1{font-size:18px;margin:0 0 6px}p{margin:4px 0}.en{color:#5b6b7c;font-size:.9em}a{color:#2b6cb0}";

// The arguments are placed into the HTML unescaped. Every caller in this file passes fixed text.
// The status number appears in both the title and the heading.
std::string errorPage(int status, const std::string &titleZh, const std::string &titleEn, const std::string &textZh,
                      const std::string &textEn)
{
    const std::string code = std::to_string(status);
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"
        + code + " " + titleZh + " · " + titleEn + "</title>\n<style>" + errorStyle
        + "</style>\n</head>\n<body>\n<main>\n<h1>" + code + " " + titleZh + " <span class=\"en\">" + titleEn
        + "</span></h1>\n<p>" + textZh + "</p>\n<p class=\"en\">" + textEn
        + "</p>\n<p><a href=\"/tv/full.html\">返回频道列表 <span class=\"en\">Back to the channels</span></a></p>\n"
          "</main>\n</body>\n</html>\n";
}

// The body gets two classes, for example class="answer received". Both title and content are
// inserted as raw HTML.
std::string answerPage(const std::string &title, const std::string &bodyClass, const std::string &content)
{
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"
        + title + "</title>\n<link rel=\"stylesheet\" href=\"/feedback/feedback.css\">\n</head>\n<body class=\"answer "
        + bodyClass + "\">\n" + content + "</body>\n</html>\n";
}

} // namespace

// Replaces the five characters that matter in HTML text and in quoted attributes; for example a<b
// becomes a&lt;b. All other bytes pass through unchanged, so UTF-8 sequences stay intact. The
// reserve covers the common case in which nothing needs escaping.
std::string escapeHtml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::string notFound()
{
    return errorPage(404, "找不到页面", "Not Found", "您要找的页面不存在，或者已经移走了。",
                     "The page you asked for does not exist on this site.");
}

std::string methodNotAllowed()
{
    return errorPage(405, "不支持的请求方式", "Method Not Allowed", "本站只提供浏览页面和提交故障报告。",
                     "This site only serves pages and takes fault reports from its feedback form.");
}

// Any status not listed here gets the generic Bad Request wording but still shows its own number.
// For example, failure(418) produces a page headed "418 请求有误 Bad Request".
std::string failure(int status)
{
    switch (status) {
    case 408:
        return errorPage(408, "请求超时", "Request Timeout", "请求没有及时发送完。", "The request did not arrive in time.");
    case 413:
        return errorPage(413, "内容太大", "Payload Too Large", "提交的内容超过了 64 KiB 的上限。",
                         "What was sent is larger than the 64 KiB this site accepts.");
    case 414:
        return errorPage(414, "地址太长", "URI Too Long", "请求的地址太长了。", "The address asked for is too long.");
    case 416:
        return errorPage(416, "请求的范围无效", "Range Not Satisfiable", "请求的内容范围超出了文件，或者分段太多、互相重叠。",
                         "The range asked for lies outside the file, or has too many or overlapping parts.");
    case 431:
        return errorPage(431, "请求头太大", "Request Header Fields Too Large", "请求头的行数或长度超过了上限。",
                         "The request carries more header lines, or longer ones, than this site accepts.");
    case 415:
        return errorPage(415, "不支持的内容类型", "Unsupported Media Type",
                         "故障报告必须以网页表单 (application/x-www-form-urlencoded, UTF-8) 提交。",
                         "Fault reports must be sent as a form (application/x-www-form-urlencoded, UTF-8).");
    case 500:
        return errorPage(500, "服务器内部错误", "Internal Server Error", "服务器暂时无法完成这个请求，请稍后再试。",
                         "The server could not complete this request; please try again later.");
    default:
        return errorPage(status, "请求有误", "Bad Request", "服务器无法理解这个请求。", "The server could not understand this request.");
    }
}

std::string reportReceived(const FeedbackReport &report)
{
    // Only the channel is echoed back from the report, and it is escaped like all other report
    // text.
    return answerPage("谢谢！故障报告已收到", "received",
                      "<h1>谢谢！报告已收到 <span class=\"en\">Thank you, your report has been received</span></h1>\n"
                      "<p>关于频道 <span class=\"field\">" + escapeHtml(report.channel)
                          + "</span> 的故障报告已经保存，我们会尽快处理。</p>\n"
                            "<p class=\"en\">It has been stored and will be looked at soon.</p>\n"
                            "<p><a href=\"/feedback/\">再报告一个问题 · Report another fault</a></p>\n");
}

// Each problem becomes one list item: label, field name, Chinese reason, then the field name again
// before the English reason. Every part is escaped. An empty list of problems produces an empty
// <ul>.
std::string reportRefused(const std::vector<FieldProblem> &problems)
{
    std::string items;
    for (const FieldProblem &problem : problems) {
        items += "<li><span class=\"field\">" + escapeHtml(problem.label) + "</span> (" + escapeHtml(problem.field)
            + ")：" + escapeHtml(problem.reason) + " <span class=\"en\">— " + escapeHtml(problem.field) + " "
            + escapeHtml(problem.reasonEn) + "</span></li>\n";
    }
    // The back link goes back in history when script runs, so the browser can show the form again
    // with what was typed. Without script it falls back to /feedback/.
    return answerPage("报告未能提交", "refused",
                      "<h1>报告未能提交 <span class=\"en\">The report was not sent</span></h1>\n"
                      "<p>请修改以下内容后重新提交（报告没有保存）：<span class=\"en\">Please correct, then send "
                      "again (nothing was stored):</span></p>\n<ul>\n"
                          + items
                          + "</ul>\n<p><a href=\"/feedback/\" onclick=\"history.back(); return false;\">"
                            "返回修改 · Back to the form</a></p>\n");
}

} // namespace site_pages
