#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

struct FormPart
{
    std::string name;
    std::string fileName; // empty when the part is no file
    bool hasFileName = false;
    std::string contentType; // empty when the part names none
    std::string_view data;   // points into the body given to ParseMultipart
};

// The boundary of a "multipart/form-data; boundary=..." Content-Type; empty when the type
// is another or the boundary is missing or not allowed (RFC 2046: 1 to 70 characters).
std::string MultipartBoundary(std::string_view contentType);

// The name, file name and type of one part from its header block (the lines between its
// delimiter and the blank line); false when the block is not a form-data part's.
bool ReadPartHeaders(std::string_view headers, FormPart& part);

// Splits a multipart/form-data body. Nothing when it is not well formed: no opening
// delimiter, a part without its header block, no closing delimiter, more than `maxParts`.
std::optional<std::vector<FormPart>>
ParseMultipart(std::string_view body, std::string_view boundary, std::size_t maxParts = 16);

} // namespace qs
