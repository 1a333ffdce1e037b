/*
 * Serialises pugixml documents into UTF-8 strings and builds small answers; ErrorsXml fills its
 * tree through AddText, one element per message, and hands it to XmlText.
 */
#include "api/xml_text.h"

#include <sstream>

namespace qs {

std::string XmlText(const pugi::xml_document& doc)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

pugi::xml_node AddText(pugi::xml_node parent, const char* name, std::string_view text)
{
    pugi::xml_node node = parent.append_child(name);
    // The copy supplies the terminating zero that set() needs, which a string_view need not have.
    node.text().set(std::string(text).c_str());
    return node;
}

std::string ErrorsXml(const std::vector<std::string>& errors)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("errors");
    for (const std::string& e : errors) {
        AddText(root, "error", e);
    }
    return XmlText(doc);
}

} // namespace qs
