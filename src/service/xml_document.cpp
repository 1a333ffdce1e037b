#include "service/xml_document.h"

#include "service/xml_select.h"

#include <pugixml.hpp>
#include <string>

struct XmlDocument::Impl
{
    pugi::xml_document doc;
    // pugixml creates every node inside the tree. Elements made by CreateElement wait in
    // this nameless element at the top of the document until AppendChild moves them; no
    // parsed element can have an empty name, and GetRoot and GetXml pass it by.
    pugi::xml_node holder;
};

namespace {

// The text is parsed as a fragment so that text outside the root element is kept (pugixml
// drops it silently otherwise) and seen here: a document has exactly one root element and
// no text beside it.
bool WellFormedTop(const pugi::xml_document& doc)
{
    int elements = 0;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element) {
            ++elements;
        } else if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
            return false;
        }
    }
    return elements == 1;
}

} // namespace

XmlDocument::XmlDocument() : m_impl(std::make_unique<Impl>()) {}

XmlDocument::~XmlDocument() = default;

bool XmlDocument::Create()
{
    m_impl->doc.reset();
    m_impl->holder = pugi::xml_node();
    return true;
}

bool XmlDocument::CreateWithRoot(const QString& rootName)
{
    Create();
    if (rootName.isEmpty()) {
        return false;
    }
    pugi::xml_node declaration = m_impl->doc.append_child(pugi::node_pi);
    const std::string name = rootName.toStdString();
    return declaration && declaration.set_name("xml") &&
           declaration.set_value("version=\"1.0\" encoding=\"UTF-8\"") &&
           m_impl->doc.append_child(name.c_str());
}

bool XmlDocument::LoadXml(const QString& text)
{
    Create();
    const std::string bytes = text.toStdString();
    // The default flags keep CDATA and expand the predefined entities and character
    // references. Without parse_doctype a DTD is skipped, never read, and pugixml never
    // expands an entity that a DTD would define; without parse_ws_pcdata text nodes that
    // hold only whitespace are dropped.
    const pugi::xml_parse_result result =
        m_impl->doc.load_buffer(bytes.data(), bytes.size(),
                                pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8);
    if (!result || !WellFormedTop(m_impl->doc)) {
        Create();
        return false;
    }
    return true;
}

XmlNode XmlDocument::GetRoot() const
{
    for (pugi::xml_node n = m_impl->doc.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && *n.name()) {
            return XmlNode::FromNode(n.internal_object());
        }
    }
    return {};
}

XmlNode XmlDocument::SelectSingle(const QString& path) const
{
    const auto found = SelectFrom(GetRoot(), path, true);
    return found && !found->empty() ? found->front() : XmlNode();
}

XmlNodeList XmlDocument::SelectNodes(const QString& path) const
{
    auto found = SelectFrom(GetRoot(), path, false);
    return found ? XmlNodeList(std::move(*found)) : XmlNodeList();
}

XmlNode XmlDocument::CreateElement(const QString& name)
{
    if (name.isEmpty()) {
        return {};
    }
    if (!m_impl->holder) {
        m_impl->holder = m_impl->doc.append_child(pugi::node_element);
    }
    const std::string n = name.toStdString();
    const pugi::xml_node element = m_impl->holder.append_child(n.c_str());
    return element ? XmlNode::FromNode(element.internal_object()) : XmlNode();
}
