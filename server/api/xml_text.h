#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

// The wire form of an answer: the UTF-8 declaration, then the document without any
// whitespace between elements.
std::string XmlText(const pugi::xml_document& doc);
// Appends <name>text</name> to `parent`.
pugi::xml_node AddText(pugi::xml_node parent, const char* name, std::string_view text);
// An answer document <errors><error>...</error>...</errors>.
std::string ErrorsXml(const std::vector<std::string>& errors);

} // namespace qs
