/*
 * Takes a multipart/form-data body that is wholly in memory apart into its parts.
 * MultipartBoundary gets the boundary out of the Content-Type, ParseMultipart walks the body with
 * it from delimiter to delimiter, and ReadPartHeaders turns each header block into the fields of a
 * FormPart. The functions share no state; both header readers go through HeaderParams, and
 * malformed input gives an empty or false result.
 */
#include "http/multipart.h"

#include "http/digest_auth.h"
#include "http/text.h"

#include <algorithm>
#include <cctype>

namespace qs {

namespace {

// The parameters after the first ";" of a header value such as
// `form-data; name="a"; filename="b"`, as ParseAuthParams reads them with ";" for ",".
std::optional<std::map<std::string, std::string>> HeaderParams(std::string_view value)
{
    const std::size_t semicolon = value.find(';');
    if (semicolon == std::string_view::npos) {
        return std::map<std::string, std::string>{};
    }
    std::string rest;
    bool quoted = false;
    for (std::size_t i = semicolon + 1; i < value.size(); ++i) {
        char c = value[i];
        // A quote after a backslash is part of the text and does not end the quoted string.
        if (c == '"' && (i == 0 || value[i - 1] != '\\')) {
            quoted = !quoted;
        }
        // Only a semicolon outside quotes separates parameters: name="a;b"; filename="c" becomes
        // name="a;b", filename="c".
        rest += (c == ';' && !quoted) ? ',' : c;
    }
    return ParseAuthParams(rest);
}

} // namespace

// Goes through the block line by line; other headers are skipped, but a line without a colon
// refuses the whole block. The result is true only if a form-data disposition with a name was
// seen. On false, `part` may already be partly filled.
bool ReadPartHeaders(std::string_view headers, FormPart& part)
{
    bool disposition = false;
    while (!headers.empty()) {
        const std::size_t end = headers.find("\r\n");
        const std::string_view line = headers.substr(0, end);
        headers = end == std::string_view::npos ? std::string_view{} : headers.substr(end + 2);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            return false;
        }
        const std::string name = Lower(Trim(line.substr(0, colon)));
        const std::string_view value = Trim(line.substr(colon + 1));
        if (name == "content-disposition") {
            if (Lower(Trim(value.substr(0, value.find(';')))) != "form-data") {
                return false;
            }
            const auto params = HeaderParams(value);
            if (!params || !params->count("name")) {
                return false;
            }
            part.name = params->at("name");
            // An empty filename="" still sets hasFileName, so a file field sent without a name
            // differs from a plain field.
            if (const auto it = params->find("filename"); it != params->end()) {
                part.fileName = it->second;
                part.hasFileName = true;
            }
            disposition = true;
        } else if (name == "content-type") {
            part.contentType = Lower(value);
        }
    }
    return disposition;
}

std::string MultipartBoundary(std::string_view contentType)
{
    const std::size_t semicolon = contentType.find(';');
    if (Lower(Trim(contentType.substr(0, semicolon))) != "multipart/form-data" ||
        semicolon == std::string_view::npos) {
        return {};
    }
    const auto params = HeaderParams(contentType);
    if (!params) {
        return {};
    }
    const auto it = params->find("boundary");
    if (it == params->end() || it->second.empty() || it->second.size() > 70) {
        return {};
    }
    return it->second;
}

std::optional<std::vector<FormPart>> ParseMultipart(std::string_view body,
                                                    std::string_view boundary, std::size_t maxParts)
{
    if (boundary.empty()) {
        return std::nullopt;
    }
    const std::string opening = "--" + std::string(boundary);
    // The CR LF before a boundary belongs to the delimiter, so it does not end up in the part's
    // data.
    const std::string delimiter = "\r\n" + opening;
    // Anything before the opening delimiter is a preamble, which we do not expect.
    if (body.substr(0, opening.size()) != opening) {
        return std::nullopt;
    }
    std::size_t pos = opening.size();
    std::vector<FormPart> parts;
    for (;;) {
        // After a delimiter: "--" ends the body, CR LF starts a part.
        if (body.substr(pos, 2) == "--") {
            return parts;
        }
        if (body.substr(pos, 2) != "\r\n") {
            return std::nullopt;
        }
        pos += 2;
        // Checked only when another part begins, so exactly `maxParts` parts followed by the
        // closing "--" are accepted.
        if (parts.size() == maxParts) {
            return std::nullopt;
        }
        const std::size_t headersEnd = body.find("\r\n\r\n", pos);
        FormPart part;
        std::string_view headers;
        std::size_t dataStart = 0;
        // An immediate blank line leaves `headers` empty; ReadPartHeaders then finds no
        // disposition and the body is refused.
        if (body.substr(pos, 2) == "\r\n") {
            dataStart = pos + 2; // a part without headers
        } else if (headersEnd == std::string_view::npos) {
            return std::nullopt;
        } else {
            headers = body.substr(pos, headersEnd - pos);
            dataStart = headersEnd + 4;
        }
        if (!ReadPartHeaders(headers, part)) {
            return std::nullopt;
        }
        const std::size_t dataEnd = body.find(delimiter, dataStart);
        if (dataEnd == std::string_view::npos) {
            return std::nullopt; // truncated: no closing delimiter
        }
        part.data = body.substr(dataStart, dataEnd - dataStart);
        parts.push_back(std::move(part));
        pos = dataEnd + delimiter.size();
    }
}

} // namespace qs
